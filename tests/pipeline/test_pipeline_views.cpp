// Every kind of view gives the bytes of every other kind for the same
// picture: packed rows read in place or staged, planes read in place or
// copied, 4:2:0 planes read in place or from their rows; each view's memory
// ends at an inaccessible page, and the output's too.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/pipeline_test_frames.h"
#include "support/kernel_sets.h"

namespace {

using Lumora::frame_view;
using Lumora::FramePipeline;
using Lumora::output_kind;
using Lumora::pipeline_result;
using Lumora::pipeline_settings;
using Lumora::pixel_format;
using Lumora::scale_mode;
using lumora_test::guarded_span;
using lumora_test::route;
using lumora_test::ROUTES;
using lumora_test::run_guarded;
using lumora_test::settings_of;
using lumora_test::view_memory;

struct view_kind {
  const char* what;
  pixel_format format;
  bool aligned;
  size_t stride_extra;
};

TEST(PipelineViews, EveryRgbViewGivesTheBytesOfTheTightPackedRows) {
  const view_kind kinds[] = {
      {"packed rows, 2 pixels of padding", pixel_format::rgb888, false, 6},
      {"packed rows, a stride of no whole pixels", pixel_format::rgb888, false, 5},
      {"packed rows, aligned", pixel_format::rgb888, true, 128},
      {"planes at odd addresses", pixel_format::rgb_planar, false, 3},
      {"aligned planes, not equally spaced", pixel_format::rgb_planar, true, 0},
  };
  for (const route& r : ROUTES) {
    SCOPED_TRACE(r.what);
    const pipeline_settings s = settings_of(r);
    FramePipeline p;
    const view_memory tight(pixel_format::rgb888, r.in_w, r.in_h, false, 0);
    const std::vector<uint8_t> expected = run_guarded(p, tight.view(), s);
    for (const view_kind& k : kinds) {
      SCOPED_TRACE(k.what);
      const view_memory m(k.format, r.in_w, r.in_h, k.aligned, k.stride_extra);
      const std::vector<uint8_t> before = m.snapshot();
      EXPECT_EQ(run_guarded(p, m.view(), s), expected);
      EXPECT_EQ(m.snapshot(), before) << "the view was written";
    }
  }
}

// Planes one after the other in one block of 128-row multiples: read in
// place, the block ending with the last plane's rows.
TEST(PipelineViews, PlanesTheProcessorReadsInPlaceGiveTheBytesOfCopiedOnes) {
  for (const route& r : ROUTES) {
    SCOPED_TRACE(r.what);
    const pipeline_settings s = settings_of(r);
    const size_t stride = (static_cast<size_t>(r.in_w) + 127) / 128 * 128;
    const size_t lines = (static_cast<size_t>(r.in_h) + 127) / 128 * 128;
    guarded_span block((2 * lines + r.in_h) * stride);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < r.in_h; ++y)
        for (int x = 0; x < r.in_w; ++x)
          block.data()[(k * lines + y) * stride + x] =
              lumora_test::picture_sample(x, y, k, r.in_w, r.in_h);
    const uint8_t* base = block.data();
    const frame_view in_place = Lumora::rgb_planar_view(
        base, base + lines * stride, base + 2 * lines * stride, r.in_w, r.in_h, stride);
    const view_memory copied(pixel_format::rgb_planar, r.in_w, r.in_h, false, 1);
    FramePipeline p;
    EXPECT_EQ(run_guarded(p, in_place, s), run_guarded(p, copied.view(), s));
  }
}

// 4:2:0 planes the scaler cannot read in place (odd addresses, strides of
// no whole vectors, as numpy views hand them over) are read band by band
// from their rows; every byte is that of the aligned planes read in place,
// on every kernel set, with shrinks that pre-shrink rows of both planes.
TEST(PipelineViews, YuvPlanesReadFromTheirRowsGiveTheBytesOfPlanesReadInPlace) {
  struct yuv_route {
    pixel_format format;
    int in_w, in_h, out_w, out_h;
    scale_mode mode;
    output_kind output;
  };
  const yuv_route routes[] = {
      {pixel_format::nv12, 321, 179, 96, 64, scale_mode::stretch, output_kind::rgb888},
      {pixel_format::nv12, 321, 179, 96, 96, scale_mode::fit, output_kind::tensor},
      {pixel_format::nv12, 1001, 603, 72, 40, scale_mode::stretch, output_kind::planes},
      {pixel_format::i420, 179, 321, 64, 64, scale_mode::fill, output_kind::planes},
      {pixel_format::i420, 95, 33, 200, 90, scale_mode::stretch, output_kind::planes},
      {pixel_format::i420, 1203, 517, 40, 300, scale_mode::stretch, output_kind::rgb888},
      {pixel_format::yv12, 321, 179, 50, 40, scale_mode::fit, output_kind::rgb888},
      {pixel_format::yv12, 2311, 97, 100, 40, scale_mode::fill, output_kind::planes},
  };
  struct odd_view {
    const char* what;
    size_t stride_extra;
  };
  const odd_view odd_views[] = {{"tight rows", 0}, {"7 bytes of padding", 7}};
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    ASSERT_TRUE(scope.ok()) << set;
    for (const yuv_route& r : routes) {
      SCOPED_TRACE(testing::Message() << set << " " << Lumora::pixel_format_name(r.format) << " "
                                      << r.in_w << "x" << r.in_h << " mode " << int(r.mode));
      pipeline_settings s;
      s.out_width = r.out_w;
      s.out_height = r.out_h;
      s.mode = r.mode;
      s.output = r.output;
      s.rotate_degrees = 90;
      const view_memory aligned(r.format, r.in_w, r.in_h, true, 128);
      for (const odd_view& v : odd_views) {
        SCOPED_TRACE(v.what);
        const view_memory odd(r.format, r.in_w, r.in_h, false, v.stride_extra);
        for (const auto& [matrix, range] :
             {std::pair{Lumora::LUMORA_YUV_BT601, Lumora::LUMORA_YUV_LIMITED},
              std::pair{Lumora::LUMORA_YUV_BT709, Lumora::LUMORA_YUV_FULL}}) {
          frame_view a = aligned.view();
          frame_view o = odd.view();
          a.matrix = o.matrix = matrix;
          a.range = o.range = range;
          FramePipeline p;
          const std::vector<uint8_t> before = odd.snapshot();
          const std::vector<uint8_t> expected = run_guarded(p, a, s);
          EXPECT_EQ(run_guarded(p, o, s), expected);
          EXPECT_EQ(odd.snapshot(), before) << "the view was written";
        }
      }
    }
  }
}

}  // namespace
