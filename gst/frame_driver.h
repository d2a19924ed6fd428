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

// How 4:2:0 input turns into RGB, from the caps.
struct yuv_colour {
  Lumora::yuv_matrix_t matrix = Lumora::LUMORA_YUV_BT601;
  Lumora::yuv_range_t range = Lumora::LUMORA_YUV_LIMITED;
};

class frame_driver {
 public:
  // Whether frames of `in` can be processed into `out` with the settings `s`
  // (sizes, ratios and memory limits of the composition); false with the
  // reason. Nothing is allocated.
  static bool check(const GstVideoInfo& in, const GstVideoInfo& out, Lumora::pipeline_settings s,
                    std::string& error);

  // Processes `in` into `out` with the settings `s`, whose output size,
  // layout and rows are taken from `out`; `colour` gives the matrix and
  // range of 4:2:0 input. False with the reason, nothing pushed, when the
  // library refuses the frame.
  bool process(const GstVideoFrame& in, const yuv_colour& colour, GstVideoFrame& out,
               Lumora::pipeline_settings s, std::string& error);

 private:
  Lumora::FramePipeline m_pipeline;
  AlignedBuffer<unsigned char> m_out_staging;
};

}  // namespace lumora_gst
