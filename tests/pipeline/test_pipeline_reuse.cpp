// One pipeline object across frames of alternating geometries gives the
// bytes of a fresh object for each frame: the memory it keeps for one
// geometry never leaks into another's output.

#include <gtest/gtest.h>

#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/pipeline_test_frames.h"

namespace {

using Lumora::FramePipeline;
using Lumora::output_kind;
using Lumora::pipeline_result;
using Lumora::pipeline_settings;
using Lumora::pixel_format;
using Lumora::scale_mode;
using lumora_test::view_memory;

struct geometry {
  pixel_format format;
  int in_w, in_h, out_w, out_h;
  scale_mode mode;
  output_kind output;
  int degrees;
};

std::vector<uint8_t> run(FramePipeline& p, const view_memory& m, const geometry& g) {
  pipeline_settings s;
  s.out_width = g.out_w;
  s.out_height = g.out_h;
  s.mode = g.mode;
  s.output = g.output;
  s.rotate_degrees = g.degrees;
  s.pad = Lumora::pad_mode::extend;
  return lumora_test::run_guarded(p, m.view(), s);
}

TEST(PipelineReuse, AlternatingGeometriesGiveTheBytesOfFreshObjects) {
  const geometry geometries[] = {
      {pixel_format::rgb888, 301, 157, 96, 96, scale_mode::fit, output_kind::tensor, 0},
      {pixel_format::nv12, 321, 179, 64, 80, scale_mode::stretch, output_kind::planes, 90},
      {pixel_format::rgb_planar, 1283, 67, 64, 20, scale_mode::stretch, output_kind::rgb888, 0},
      {pixel_format::i420, 179, 321, 96, 64, scale_mode::fill, output_kind::rgb888, 270},
      {pixel_format::rgb888, 157, 301, 96, 96, scale_mode::fit, output_kind::planes, 180},
  };
  std::vector<const view_memory*> frames;
  std::vector<std::vector<uint8_t>> fresh;
  for (const geometry& g : geometries) {
    frames.push_back(new view_memory(g.format, g.in_w, g.in_h, false, 1));
    FramePipeline p;
    fresh.push_back(run(p, *frames.back(), g));
  }
  FramePipeline reused;
  for (const size_t i : {0, 1, 0, 2, 2, 3, 1, 4, 0, 4, 3})
    EXPECT_EQ(run(reused, *frames[i], geometries[i]), fresh[i]) << "frame " << i;
  for (const view_memory* f : frames) delete f;
}

}  // namespace
