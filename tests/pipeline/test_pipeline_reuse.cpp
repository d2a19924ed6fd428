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
constexpr auto COMPLIANT = Lumora::scaler_edge::compliant;
constexpr auto EXTEND = Lumora::scaler_edge::extend;

struct geometry {
  pixel_format format;
  int in_w, in_h, out_w, out_h;
  scale_mode mode;
  output_kind output;
  int degrees;
  int threads = 1;
  Lumora::scaler_edge edge = COMPLIANT;
  size_t stride_extra = 1;  // bytes past each row; whole pixels read packed rows in place
};

std::vector<uint8_t> run(FramePipeline& p, const view_memory& m, const geometry& g) {
  pipeline_settings s;
  s.out_width = g.out_w;
  s.out_height = g.out_h;
  s.mode = g.mode;
  s.output = g.output;
  s.rotate_degrees = g.degrees;
  s.pad = Lumora::pad_mode::extend;
  s.threads = g.threads;
  s.edge = g.edge;
  return lumora_test::run_guarded(p, m.view(), s);
}

TEST(PipelineReuse, AlternatingGeometriesGiveTheBytesOfFreshObjects) {
  const geometry geometries[] = {
      {pixel_format::rgb888, 301, 157, 96, 96, scale_mode::fit, output_kind::tensor, 0},
      {pixel_format::nv12, 321, 179, 64, 80, scale_mode::stretch, output_kind::planes, 90},
      {pixel_format::rgb_planar, 1283, 67, 64, 20, scale_mode::stretch, output_kind::rgb888, 0},
      {pixel_format::i420, 179, 321, 96, 64, scale_mode::fill, output_kind::rgb888, 270},
      {pixel_format::rgb888, 157, 301, 96, 96, scale_mode::fit, output_kind::planes, 180},
      // The same geometries split into bands, and another edge: each band
      // count and edge is a scaling of its own.
      {pixel_format::rgb888, 301, 157, 96, 96, scale_mode::fit, output_kind::tensor, 0, 3,
       COMPLIANT, 3},
      {pixel_format::rgb888, 301, 157, 96, 96, scale_mode::fit, output_kind::tensor, 0, 8,
       COMPLIANT, 3},
      {pixel_format::rgb_planar, 1283, 67, 64, 20, scale_mode::stretch, output_kind::rgb888, 0, 3},
      {pixel_format::rgb_planar, 1283, 67, 64, 20, scale_mode::stretch, output_kind::rgb888, 0, 8},
      {pixel_format::nv12, 321, 179, 64, 80, scale_mode::stretch, output_kind::planes, 90, 3},
      {pixel_format::rgb888, 90, 70, 40, 40, scale_mode::fit, output_kind::planes, 0, 3, COMPLIANT,
       3},
      {pixel_format::rgb888, 90, 70, 40, 40, scale_mode::fit, output_kind::planes, 0, 3, EXTEND, 3},
      {pixel_format::rgb888, 90, 70, 40, 40, scale_mode::fit, output_kind::planes, 0, 1, EXTEND, 3},
  };
  std::vector<const view_memory*> frames;
  std::vector<std::vector<uint8_t>> fresh;
  for (const geometry& g : geometries) {
    frames.push_back(new view_memory(g.format, g.in_w, g.in_h, false, g.stride_extra));
    FramePipeline p;
    fresh.push_back(run(p, *frames.back(), g));
  }
  // The edges differ in these bytes, so a scaling kept across them would show.
  ASSERT_NE(fresh[10], fresh[11]);
  FramePipeline reused;
  for (const size_t i : {0, 1, 0, 2, 2, 3, 1, 4, 0, 4, 3, 0, 5,  0,  6,  5,  6,  10, 5,  10, 0, 2,
                         7, 2, 8, 7, 8, 1, 9, 1, 9, 5, 7, 9, 10, 11, 10, 11, 12, 11, 12, 5,  0})
    EXPECT_EQ(run(reused, *frames[i], geometries[i]), fresh[i]) << "frame " << i;
  for (const view_memory* f : frames) delete f;
}

}  // namespace

namespace {

// After an accepted frame, a frame that differs in one thing the check
// refuses is refused, as a fresh object refuses it, and writes nothing: a
// pipeline accepts a frame again without its check only when nothing the
// check reads has changed.
TEST(PipelineReuse, AChangeTheCheckRefusesIsRefusedAfterAnAcceptedFrame) {
  const view_memory frame(pixel_format::rgb888, 160, 120, false, 0);
  // The settings of run() below for the accepted frame.
  pipeline_settings base;
  base.out_width = 64;
  base.out_height = 48;
  base.pad = Lumora::pad_mode::extend;
  struct change {
    const char* what;
    void (*apply)(pipeline_settings&, Lumora::frame_view&);
  };
  const change changes[] = {
      {"a size the scaler refuses",
       [](pipeline_settings& s, Lumora::frame_view&) { s.out_width = 2; }},
      {"the view's size", [](pipeline_settings&, Lumora::frame_view& v) { v.width = 2; }},
      {"the view's format",
       [](pipeline_settings&, Lumora::frame_view& v) { v.format = static_cast<pixel_format>(-1); }},
      {"an output stride below the width",
       [](pipeline_settings& s, Lumora::frame_view&) { s.out_stride = 63; }},
      {"a tensor value",
       [](pipeline_settings& s, Lumora::frame_view&) {
         s.output = output_kind::tensor;
         s.tensor.std[1] = 0.0f;
       }},
      {"a packed format",
       [](pipeline_settings& s, Lumora::frame_view&) {
         s.output = output_kind::packed;
         s.packed_format = pixel_format::nv12;
       }},
      {"a thread count", [](pipeline_settings& s, Lumora::frame_view&) { s.threads = -1; }},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    pipeline_settings s = base;
    Lumora::frame_view v = frame.view();
    c.apply(s, v);
    const pipeline_result fresh = FramePipeline::check(v, s);
    ASSERT_FALSE(fresh.ok());
    FramePipeline p;
    ASSERT_FALSE(
        run(p, frame,
            {pixel_format::rgb888, 160, 120, 64, 48, scale_mode::stretch, output_kind::rgb888, 0})
            .empty());
    std::vector<uint8_t> out(size_t{3} * 64 * 48 + 256, 0x5A);
    auto* dst = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) &
                                           ~uintptr_t{127});
    const pipeline_result again = p.run(v, s, dst);
    EXPECT_EQ(again.status, fresh.status);
    EXPECT_EQ(again.reason, fresh.reason);
    for (const uint8_t b : out) ASSERT_EQ(b, 0x5A);
  }
}

}  // namespace
