/*
 * Runs one frame through the library's pipeline and turns the raw output into an outcome. view_of
 * points into the image's pixels, so the image must outlive the view. run_frame checks, allocates,
 * runs, and passes the tight rows to outcome_from.
 */
#include "frame_run.h"

#include <cstring>
#include <vector>

namespace lumora_tool {

using Lumora::frame_view;
using Lumora::pipeline_settings;

frame_view view_of(const Lumora::io::image& img) {
  const uint8_t* p = img.pixels.data();
  // Strides of a view are in bytes: a row of 640 pixels is 1920 for RGB and 640 for grey.
  const auto row = static_cast<size_t>(img.width) * img.channels;
  if (img.channels == 3) return Lumora::rgb888_view(p, img.width, img.height, row);
  frame_view grey;
  grey.format = Lumora::pixel_format::gray;
  grey.width = img.width;
  grey.height = img.height;
  grey.planes[0] = p;
  grey.strides[0] = row;
  return grey;
}

namespace {

// The output's tight rows (dst) as the tool's outcome.
process_outcome outcome_from(const uint8_t* out, const pipeline_settings& s) {
  process_outcome outcome;
  const auto ow = static_cast<uint32_t>(s.out_width);
  const auto oh = static_cast<uint32_t>(s.out_height);
  outcome.picture.width = s.out_width;
  outcome.picture.height = s.out_height;
  outcome.picture.channels = 3;
  outcome.picture.pixels.resize(static_cast<size_t>(ow) * oh * 3);
  if (s.output == Lumora::output_kind::rgb888) {
    std::memcpy(outcome.picture.pixels.data(), out, outcome.picture.pixels.size());
  } else {
    outcome.planes = Lumora::io::plane_set(s.out_width, s.out_height, 3);
    for (int k = 0; k < 3; ++k)
      for (uint32_t y = 0; y < oh; ++y) {
        const uint8_t* row = out + (static_cast<size_t>(k) * oh + y) * ow;
        std::memcpy(outcome.planes.row(k, static_cast<int>(y)), row, ow);
        // Builds the RGB picture beside the planes: in a 4x2 output, plane 2, row 1 starts at byte
        // (2 * 2 + 1) * 4 = 20, and its first sample lands at (1 * 4 + 0) * 3 + 2 = 14.
        for (uint32_t x = 0; x < ow; ++x) outcome.picture.pixels[(y * ow + x) * 3 + k] = row[x];
      }
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace

process_outcome run_frame(Lumora::FramePipeline& pipeline, const frame_view& in,
                          const pipeline_settings& s) {
  process_outcome outcome;
  // Comes before the allocation, so a refused frame costs no output buffer.
  const Lumora::pipeline_result c = Lumora::FramePipeline::check(in, s);
  if (!c.ok()) {
    outcome.error = c.reason;
    return outcome;
  }
  Lumora::io::plane_set dst(s.out_width * 3, s.out_height, 1);
  const Lumora::pipeline_result r = pipeline.run(in, s, dst.plane(0));
  if (!r.ok()) {
    outcome.error = r.reason;
    return outcome;
  }
  return outcome_from(dst.plane(0), s);
}

}  // namespace lumora_tool
