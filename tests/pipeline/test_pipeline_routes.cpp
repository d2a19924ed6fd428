// The composition's routes: the edge setting reaches every scaling of it,
// and every kernel set gives the portable set's bytes on every route.

#include <gtest/gtest.h>

#include <memory>
#include <set>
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
using Lumora::scaler_edge;

// Every scaling of the composition, once for each edge: a plain stretch
// (zoom and shrink), the staged stretch beyond 16x, fit (the content; the
// grey pad around it) and fill, in every rotation.
TEST(PipelineRoutes, ExtendedEdgeKeepsAWhiteFrameWhiteEverywhere) {
  struct route {
    const char* what;
    int in_w, in_h, out_w, out_h;
    scale_mode mode;
  };
  const route routes[] = {
      {"zoom", 100, 100, 400, 400, scale_mode::stretch},
      {"shrink", 960, 600, 224, 224, scale_mode::stretch},
      {"staged 40x", 8960, 120, 224, 40, scale_mode::stretch},
      {"fit", 960, 600, 224, 224, scale_mode::fit},
      {"fill", 960, 600, 224, 224, scale_mode::fill},
  };
  FramePipeline pipeline;
  for (const route& r : routes) {
    const std::vector<uint8_t> white(static_cast<size_t>(r.in_w) * r.in_h * 3, 255);
    const frame_view in = Lumora::rgb888_view(white.data(), r.in_w, r.in_h, 3 * size_t(r.in_w));
    for (int degrees : {0, 90, 180, 270})
      for (scaler_edge edge : {scaler_edge::extend, scaler_edge::compliant}) {
        SCOPED_TRACE(testing::Message() << r.what << " " << degrees << " deg edge " << int(edge));
        pipeline_settings s;
        s.out_width = r.out_w;
        s.out_height = r.out_h;
        s.rotate_degrees = degrees;
        s.mode = r.mode;
        s.pad = Lumora::pad_mode::gray;
        s.edge = edge;
        const std::vector<uint8_t> out = lumora_test::run_guarded(pipeline, in, s);
        const std::set<int> seen(out.begin(), out.end());
        if (edge == scaler_edge::compliant) {
          std::set<int> border = seen;
          border.erase(0x80);
          border.erase(255);
          EXPECT_FALSE(border.empty()) << "the compliant edge darkens the border";
        } else if (r.mode == scale_mode::fit) {
          EXPECT_EQ(seen, (std::set<int>{0x80, 255}));  // the pad and the content
        } else {
          EXPECT_EQ(seen, std::set<int>{255});
        }
      }
  }
}

std::vector<std::string> fast_kernel_sets() { return lumora_test::built_fast_kernel_sets(); }

class PipelineKernelSets : public ::testing::TestWithParam<std::string> {};

// One frame of each layout on each route, on this set and on the portable one.
TEST_P(PipelineKernelSets, EveryRouteGivesThePortableBytes) {
  if (!Lumora::kernel_set_supported(GetParam().c_str()))
    GTEST_SKIP() << "this processor cannot run the " << GetParam() << " kernel set";
  struct route {
    pixel_format format;
    int in_w, in_h, out_w, out_h;
    scale_mode mode;
    output_kind output;
    int degrees;
  };
  const route routes[] = {
      {pixel_format::rgb888, 301, 157, 640, 640, scale_mode::fit, output_kind::tensor, 0},
      {pixel_format::rgb888, 1283, 67, 64, 20, scale_mode::stretch, output_kind::rgb888, 90},
      {pixel_format::rgb_planar, 157, 301, 100, 60, scale_mode::fill, output_kind::planes, 180},
      {pixel_format::nv12, 321, 179, 96, 64, scale_mode::stretch, output_kind::rgb888, 270},
      {pixel_format::i420, 179, 321, 96, 96, scale_mode::fit, output_kind::tensor, 90},
  };
  for (const route& r : routes) {
    SCOPED_TRACE(testing::Message() << r.in_w << "x" << r.in_h << " mode " << int(r.mode));
    const lumora_test::view_memory m(r.format, r.in_w, r.in_h, false, 1);
    pipeline_settings s;
    s.out_width = r.out_w;
    s.out_height = r.out_h;
    s.mode = r.mode;
    s.output = r.output;
    s.rotate_degrees = r.degrees;
    s.edge = scaler_edge::extend;
    s.gamma[0] = Lumora::gamma_lut(0.8);
    s.wb[1] = {2, 1, 150, 7};
    s.tensor.dtype = Lumora::tensor_dtype::f16;
    std::vector<uint8_t> portable;
    {
      lumora_test::portable_kernels_scope scope;
      FramePipeline p;
      portable = lumora_test::run_guarded(p, m.view(), s);
    }
    lumora_test::kernel_set_scope scope(GetParam());
    ASSERT_TRUE(scope.ok());
    FramePipeline p;
    EXPECT_EQ(lumora_test::run_guarded(p, m.view(), s), portable);
  }
}

INSTANTIATE_TEST_SUITE_P(BuiltSets, PipelineKernelSets, ::testing::ValuesIn(fast_kernel_sets()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PipelineKernelSets);

}  // namespace
