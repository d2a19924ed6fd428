#pragma once

// One GStreamer video frame through the tool's frame pipeline. Frames whose
// planes already follow the library's rules (128-byte aligned, strides and
// plane spacing multiples of 128) and packed RGB rows of whole pixels are
// read in place; any other layout goes through aligned staging once.

#include <gst/video/video.h>

#include <string>

#include "frame_pipeline.h"
#include "utils/aligned_buffer.h"
#include "yuv_input.h"

namespace lumora_gst {

class frame_driver {
 public:
  // Whether frames of `in` can be processed into `out` with the settings `s`
  // (sizes, ratios and memory limits of the composition); false with the
  // reason. Nothing is allocated.
  static bool check(const GstVideoInfo& in, const GstVideoInfo& out,
                    lumora_tool::process_settings s, std::string& error);

  // Processes `in` into `out` with the settings `s`, whose output size,
  // layout and rows are taken from `out`; `colour` gives the matrix and
  // range of 4:2:0 input. False with the reason, nothing pushed, when the
  // library refuses the frame.
  bool process(const GstVideoFrame& in, const lumora_tool::yuv_input& colour, GstVideoFrame& out,
               lumora_tool::process_settings s, std::string& error);

 private:
  bool run(const GstVideoFrame& in, const lumora_tool::yuv_input& colour, uint8_t* dst,
           const lumora_tool::process_settings& s, std::string& error);

  lumora_tool::frame_pipeline m_pipeline;
  AlignedBuffer<unsigned char> m_in_staging;
  AlignedBuffer<unsigned char> m_out_staging;
};

}  // namespace lumora_gst
