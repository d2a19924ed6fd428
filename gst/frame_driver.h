#pragma once

// One GStreamer video frame through the library's frame pipeline, which
// reads the frame's planes where they lie (copying once any layout its
// stages cannot read in place). The output is written in place when it
// starts 128-byte aligned with rows the pipeline can write, otherwise into
// tight rows copied to the frame's.

#include <gst/video/video.h>

#include <string>

#include "pipeline/pipeline.h"
#include "utils/aligned_buffer.h"

namespace lumora_gst {

// What the caps say beside the video info: how YUV input turns into RGB,
// and for video/x-bayer input (whose frames are mapped as GRAY8 of the same
// size and strides) the Bayer order as the library's format.
struct input_caps {
  Lumora::yuv_matrix_t matrix = Lumora::LUMORA_YUV_BT601;
  Lumora::yuv_range_t range = Lumora::LUMORA_YUV_LIMITED;
  bool bayer = false;
  Lumora::pixel_format bayer_format = Lumora::pixel_format::bayer_rggb;
};

class frame_driver {
 public:
  // Whether frames of `in` can be processed into `out` with the settings `s`
  // (sizes, ratios and memory limits of the composition); false with the
  // reason. Nothing is allocated.
  static bool check(const GstVideoInfo& in, const input_caps& caps, const GstVideoInfo& out,
                    Lumora::pipeline_settings s, std::string& error);

  // Processes `in` into `out` with the settings `s`, whose output size,
  // layout and rows are taken from `out`; `caps` gives the matrix and
  // range of YUV input, or the Bayer order. False with the reason, nothing
  // pushed, when the library refuses the frame.
  bool process(const GstVideoFrame& in, const input_caps& caps, GstVideoFrame& out,
               Lumora::pipeline_settings s, std::string& error);

 private:
  Lumora::FramePipeline m_pipeline;
  AlignedBuffer<unsigned char> m_out_staging;
};

}  // namespace lumora_gst
