/*
 * Checks the numbers that the analysis and phase 1 produce for a horizontal geometry: the mode,
 * descriptor size, buffer lengths, pre-shrink and tap count. The cases go through make_plan, which
 * runs both steps in order. The last test feeds such plans to phase 2 to check its size and mode
 * checks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "support/aligned_bytes.h"

using namespace zeb_scaler;

namespace {

// 1.0 in the 32.32 fixed point of scale_frac and leftphase_frac.
constexpr uint64_t ONE = uint64_t{1} << 32;

struct plan {
  hscaler_dimensions dims;
  hscaler_resource_info info;
};

// Phase 1 may rewrite dims when it plans a pre-shrink, so the returned dims describe the axis
// after it. The checks are non-fatal: a failed step still returns a plan.
plan make_plan(int in, int out, int opts, float scale = 0.0f, float off = 0.0f) {
  plan p{};
  EXPECT_EQ(analyzeHScale(p.dims, in, out, scale, off, opts), res_OK);
  EXPECT_EQ(buildHScalerPhase1(p.dims, opts, p.info), res_OK);
  return p;
}

TEST(HScalerPlanning, DescriptorSizeFollowsTheLayout) {
  EXPECT_LE(HSCALER_DESC_HEADER, 128u);
  EXPECT_EQ(find_hscalerdesc_size(10, 1), 512u);
  EXPECT_EQ(find_hscalerdesc_size(20, 31), 4480u);
  EXPECT_EQ(find_hscalerdesc_size(20, 76), 10240u);
  EXPECT_EQ(find_hscalerdesc_size(16, 41), 5632u);
}

TEST(HScalerPlanning, UnityAndZoom) {
  const plan u = make_plan(640, 640, 0);
  EXPECT_EQ(u.info.scaler_mode, mode_unity);
  EXPECT_EQ(u.info.hscaler_mem, 512u);
  EXPECT_EQ(u.info.vzoom_buflen, 640u);
  EXPECT_EQ(u.info.vshrink_buflen, 640u);

  struct zoom_case {
    int opts;
    unsigned int mem;
  } cases[] = {{0, 4480}, {opts_CUBIC, 10240}, {opts_CUBIC | opts_XINTERLEAVE2, 4480}};
  for (const zoom_case& c : cases) {
    const plan z = make_plan(1280, 1920, c.opts);
    EXPECT_EQ(z.info.scaler_mode, mode_zoom);
    EXPECT_EQ(z.info.hscaler_mem, c.mem) << c.opts;
    EXPECT_EQ(z.info.vzoom_buflen, 1920u);
    EXPECT_EQ(z.info.vshrink_buflen, 1280u);
  }
  // Within 1/256 of unity, but the right end drifts too far.
  EXPECT_EQ(make_plan(1000, 1001, 0).info.scaler_mode, mode_zoom);
}

TEST(HScalerPlanning, ShrinkWithPreshrink) {
  const plan c = make_plan(1920, 640, opts_COMPLIANT);
  EXPECT_EQ(c.info.scaler_mode, mode_shrink);
  EXPECT_EQ(c.info.preshrink_log2, 1);
  EXPECT_EQ(c.dims.inwid, 960);
  // 1920 / 640 is 3; the 2:1 pre-shrink leaves 1.5.
  EXPECT_EQ(c.dims.scale_frac, 0x180000000u);
  EXPECT_EQ(c.dims.leftphase_frac, 0x80000000);
  EXPECT_EQ(c.info.shrink_K, 4);
  EXPECT_EQ(c.info.hscaler_mem, 5632u);
  EXPECT_EQ(c.info.vzoom_buflen, 1024u);
  EXPECT_EQ(c.info.vshrink_buflen, 1024u);
  EXPECT_EQ(c.info.inwid, 1920);

  const plan p = make_plan(1920, 640, 0);
  EXPECT_EQ(p.dims.gcd, 320);
  EXPECT_EQ(p.dims.inrep, 3);
  EXPECT_EQ(p.dims.outrep, 2);

  const plan q = make_plan(1920, 300, 0);
  EXPECT_EQ(q.info.preshrink_log2, 2);
  EXPECT_EQ(q.dims.inwid, 480);
  // The ratio 6.4 divided by 4 and rounded to nearest, about 1.6, which is the 8:5 checked below.
  EXPECT_EQ(q.dims.scale_frac, (((1920 * ONE + 150) / 300 >> 1) + 1) >> 1);
  EXPECT_EQ(q.dims.gcd, 60);
  EXPECT_EQ(q.dims.inrep, 8);
  EXPECT_EQ(q.dims.outrep, 5);
  EXPECT_NEAR(static_cast<double>(q.dims.leftphase_frac) / ONE, 0.475, 1e-6);

  const plan r = make_plan(4096, 256, opts_COMPLIANT);
  EXPECT_EQ(r.info.preshrink_log2, 3);
  EXPECT_EQ(r.dims.inwid, 512);
  EXPECT_EQ(r.dims.scale_frac, 2 * ONE);
  EXPECT_EQ(r.info.shrink_K, 4);
  EXPECT_EQ(r.dims.leftphase_frac, static_cast<int64_t>(0.5625 * ONE));

  const plan x2 = make_plan(1922, 640, opts_XINTERLEAVE2 | opts_COMPLIANT);
  EXPECT_EQ(x2.info.preshrink_log2, 1);
  EXPECT_EQ(x2.dims.inwid % 2, 0);
  // Each channel has 961 samples, which halve to 481 when rounded up, so the row is 962 bytes.
  EXPECT_EQ(x2.dims.inwid, ((1921 >> 1) + 2) & ~1);
}

TEST(HScalerPlanning, ShrinkTapCountsByRatio) {
  // The ratios are about 1.39, exactly 2 and just above 2. Exactly 2 still plans four taps.
  const struct {
    int out;
    int k;
  } cases[] = {{720, 3}, {500, 4}, {499, 5}};
  for (const auto& c : cases) {
    const plan p = make_plan(1000, c.out, 0);
    EXPECT_EQ(p.info.preshrink_log2, 0) << c.out;
    EXPECT_EQ(p.info.shrink_K, c.k) << c.out;
  }
}

TEST(HScalerPhase2, DispatchAndMemoryChecks) {
  lumora_test::aligned_bytes mem(4096, 0x5A);
  plan u = make_plan(640, 640, 0);
  EXPECT_EQ(buildHScalerPhase2(u.dims, u.info, mem.data(), 511), res_BADMEMBUF);
  EXPECT_EQ(buildHScalerPhase2(u.dims, u.info, mem.data(), 512), res_OK);

  // Neither value is a mode that phase 2 builds, and it has to refuse them before it writes a
  // byte.
  for (int bad_mode : {0, 4}) {
    lumora_test::aligned_bytes untouched(4096, 0x5A);
    plan b = u;
    b.info.scaler_mode = static_cast<scaler_mode_t>(bad_mode);
    EXPECT_EQ(buildHScalerPhase2(b.dims, b.info, untouched.data(), 4096), res_INTERNAL_ERR);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(untouched.data()[i], 0x5A);
  }
}

}  // namespace
