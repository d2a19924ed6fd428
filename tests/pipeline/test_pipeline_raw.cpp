// Bayer views through the pipeline: each order, depth and demosaic gives
// the bytes of the demosaicked frame given as RGB planes, on every route
// and kernel set, from rows at odd addresses whose last byte is against an
// inaccessible page; the raw refusals write nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/pipeline_test_frames.h"
#include "pipeline/prepare_raw.h"
#include "pipeline/view_test_memory.h"
#include "post_proc/bayer/raw_bands.h"
#include "support/kernel_sets.h"

namespace {

using namespace Lumora;
using lumora_test::guarded_span;
using lumora_test::run_guarded;

using lumora_test::depth;
using lumora_test::depths;
using lumora_test::orders;
using lumora_test::raw_memory;

// The pipeline's bytes for the demosaicked frame given as three planes.
std::vector<uint8_t> through_planes(const frame_view& raw, const pipeline_settings& s) {
  const raw_frame_t f = raw_frame_of(raw);
  const raw_settings_t rs{s.black_level, s.raw_gains, s.demosaic};
  std::vector<uint8_t> work(raw_bands_work_bytes(f, s.demosaic));
  raw_bands stage(f, rs, work.data());
  const int w = stage.width();
  const int h = stage.height();
  std::vector<uint8_t> planes(3 * static_cast<size_t>(w) * h);
  uint8_t* rows[3] = {planes.data(), planes.data() + size_t{1} * w * h,
                      planes.data() + size_t{2} * w * h};
  stage.rows(0, h, rows, static_cast<size_t>(w));
  FramePipeline p;
  return run_guarded(p, rgb_planar_view(rows[0], rows[1], rows[2], w, h, w), s);
}

class PipelineRaw : public ::testing::TestWithParam<std::string> {};

TEST_P(PipelineRaw, EveryOrderDepthAndDemosaicIsTheDemosaickedFramesRoute) {
  int n = 0;
  for (const lumora_test::route& r : lumora_test::ROUTES)
    for (demosaic_method m : {demosaic_method::mhc, demosaic_method::quad})
      for (int i = 0; i < 2; ++i, ++n) {
        const pixel_format order = orders[n % 4];
        const depth d = depths[n % std::size(depths)];
        SCOPED_TRACE(std::string(r.what) + ", " + pixel_format_name(order) + " " +
                     std::to_string(d.bits) + (d.packing == raw_packing::mipi ? " mipi" : "") +
                     (m == demosaic_method::quad ? " quad" : " mhc"));
        // The routes' sizes made even (and twice as large for quad's half).
        const int scale = m == demosaic_method::quad ? 2 : 1;
        const raw_memory raw(order, scale * (r.in_w + r.in_w % 2), scale * (r.in_h + r.in_h % 2),
                             d);
        pipeline_settings s = lumora_test::settings_of(r);
        s.demosaic = m;
        s.black_level = i == 0 ? 0 : (1 << (d.bits - 4));
        s.raw_gains =
            i == 0 ? std::array<int, 3>{256, 256, 256} : std::array<int, 3>{420, 256, 610};
        std::vector<uint8_t> expected;
        {
          lumora_test::portable_kernels_scope portable;
          expected = through_planes(raw.view(), s);
        }
        lumora_test::kernel_set_scope scope(GetParam());
        if (!scope.ok()) GTEST_SKIP() << "this processor cannot run the " << GetParam() << " set";
        const std::vector<uint8_t> before = raw.snapshot();
        FramePipeline p;
        EXPECT_EQ(run_guarded(p, raw.view(), s), expected);
        EXPECT_EQ(raw.snapshot(), before) << "the view was written";
      }
}

INSTANTIATE_TEST_SUITE_P(Sets, PipelineRaw, ::testing::ValuesIn(lumora_test::every_kernel_set()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// Each raw refusal names what is wrong, by check and by run, and writes
// nothing.
TEST(PipelineRawRefusals, EachIsNamedAndWritesNothing) {
  struct refusal_case {
    const char* what;
    void (*change)(frame_view&, pipeline_settings&);
    pipeline_status status;
    const char* reason;
  };
  const refusal_case cases[] = {
      {"odd width", [](frame_view& v, pipeline_settings&) { v.width = 63; },
       pipeline_status::bad_view, "even"},
      {"odd height", [](frame_view& v, pipeline_settings&) { v.height = 47; },
       pipeline_status::bad_view, "even"},
      {"bits 17", [](frame_view& v, pipeline_settings&) { v.bits = 17; }, pipeline_status::bad_view,
       "9 to 16"},
      {"bits 7", [](frame_view& v, pipeline_settings&) { v.bits = 7; }, pipeline_status::bad_view,
       "9 to 16"},
      {"14 bits packed",
       [](frame_view& v, pipeline_settings&) {
         v.bits = 14;
         v.packing = raw_packing::mipi;
       },
       pipeline_status::bad_view, "10 or 12"},
      {"stride short of the packing", [](frame_view& v, pipeline_settings&) { v.strides[0] = 79; },
       pipeline_status::bad_view, "rows of 80 bytes"},
      {"stride short of the containers",
       [](frame_view& v, pipeline_settings&) {
         v.packing = raw_packing::none;
         v.strides[0] = 127;
       },
       pipeline_status::bad_view, "rows of 128 bytes"},
      {"black level at full scale", [](frame_view&, pipeline_settings& s) { s.black_level = 1023; },
       pipeline_status::bad_settings, "black level of 1023"},
      {"negative black level", [](frame_view&, pipeline_settings& s) { s.black_level = -1; },
       pipeline_status::bad_settings, "black level"},
      {"gain above 4096", [](frame_view&, pipeline_settings& s) { s.raw_gains[1] = 4097; },
       pipeline_status::bad_settings, "0 to 4096"},
      {"negative gain", [](frame_view&, pipeline_settings& s) { s.raw_gains[2] = -3; },
       pipeline_status::bad_settings, "0 to 4096"},
  };
  const raw_memory raw(pixel_format::bayer_rggb, 64, 48, {10, raw_packing::mipi});
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    frame_view v = raw.view();
    pipeline_settings s;
    s.out_width = 32;
    s.out_height = 24;
    c.change(v, s);
    const pipeline_result checked = FramePipeline::check(v, s);
    guarded_span out(3 * 32 * 24, lumora_test::OUTPUT_CANARY);
    FramePipeline p;
    const pipeline_result r = p.run(v, s, out.data());
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    // check reads no stride: a short one is run's refusal alone.
    if (v.strides[0] == raw.view().strides[0]) {
      EXPECT_EQ(checked.status, c.status) << checked.reason;
    } else {
      EXPECT_TRUE(checked.ok()) << checked.reason;
    }
    EXPECT_EQ(out.bytes(), std::vector<uint8_t>(out.size(), lumora_test::OUTPUT_CANARY));
  }
}

}  // namespace
