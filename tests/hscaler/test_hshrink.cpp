/*
 * Checks the horizontal shrink from its coefficient tables up to whole images, comparing exact
 * bytes with the per-sample model in shrink_ref. Geometry goes through analyzeHScale, then
 * buildHScalerPhase1, which picks the mode and rewrites the dimensions when a pre-shrink is
 * planned, then buildHScalerPhase2, which fills an aligned descriptor. Row tests call the
 * descriptor's function pointers directly, while image tests go through zebScalerDirect and plan
 * the same geometry again for the expected rows. The phase order matters: the model needs the
 * dimensions as phase 1 leaves them, together with the planned pre-shrink power. Random inputs use
 * fixed seeds, so a failing case comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "hscaler/built_shrink.h"
#include "hscaler/scaler_harness.h"
#include "hscaler/shrink_reference.h"
#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_common.h"
#include "hscaler/zeb_scaler_preshrink_funcs.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"

using namespace zeb_scaler;

namespace {

// Ratio 1.0 in the 32.32 fixed point that scale_frac and leftphase_frac use, so ONE + ONE / 4 is a
// shrink of 1.25 input samples per output sample.
constexpr uint64_t ONE = uint64_t{1} << 32;

// Gathers the taps of one phase. The table is laid out tap by tap, so neighbouring taps are 32
// entries apart for K = 5 and 64 otherwise: tap 2 of phase 48 with K = 3 is entry 64 * 2 + 48 =
// 176. A 3-tap kernel still returns four values, which is why its expected rows end in 0.
std::vector<int> phase_row(const hshrink_coeffs& hc, int p) {
  std::vector<int> r;
  const int phases = hc.k == 5 ? 32 : 64;
  for (int t = 0; t < (hc.k == 5 ? 5 : 4); ++t) r.push_back(hc.coefftab[phases * t + p]);
  return r;
}

// Pins exact coefficients, each row summing to 128. The phase number means a different fraction
// for each K: phase 16 is a quarter sample with 64 phases but half a sample with 32, hence the
// symmetric 16, 48, 48, 16 at ratio 2.
TEST(ShrinkCoeffs, PrintedTapRows) {
  hshrink_coeffs hc;
  ASSERT_EQ(setupHShrink(hc, ONE + ONE / 4), res_OK);
  EXPECT_EQ(hc.k, 3);
  EXPECT_EQ(phase_row(hc, 0), (std::vector<int>{85, 43, 0, 0}));
  EXPECT_EQ(phase_row(hc, 16), (std::vector<int>{64, 64, 0, 0}));
  EXPECT_EQ(phase_row(hc, 48), (std::vector<int>{18, 92, 18, 0}));
  EXPECT_EQ(phase_row(hc, 63), (std::vector<int>{1, 86, 41, 0}));

  ASSERT_EQ(setupHShrink(hc, ONE + 3 * ONE / 4), res_OK);
  EXPECT_EQ(hc.k, 4);
  EXPECT_EQ(phase_row(hc, 48), (std::vector<int>{11, 53, 53, 11}));

  ASSERT_EQ(setupHShrink(hc, 2 * ONE), res_OK);
  EXPECT_EQ(hc.k, 5);
  EXPECT_EQ(phase_row(hc, 0), (std::vector<int>{32, 64, 32, 0, 0}));
  EXPECT_EQ(phase_row(hc, 16), (std::vector<int>{16, 48, 48, 16, 0}));

  ASSERT_EQ(setupHShrink(hc, 2 * ONE + ONE / 2), res_OK);
  EXPECT_EQ(phase_row(hc, 16), (std::vector<int>{10, 30, 48, 30, 10}));
}

// Both ends of the ratio range are exclusive: 1.0 and 2.75 are refused, while one fixed-point unit
// above 1.0 is accepted. The sum of 128 matters because the shrink rounds with (sum + 64) >> 7;
// any other sum would shift the brightness of flat areas.
TEST(ShrinkCoeffs, RatioRangeAndUnitSums) {
  hshrink_coeffs hc;
  EXPECT_EQ(setupHShrink(hc, 2 * ONE + 3 * ONE / 4), res_INTERNAL_ERR);
  EXPECT_EQ(setupHShrink(hc, ONE), res_INTERNAL_ERR);
  EXPECT_EQ(setupHShrink(hc, ONE + 1), res_OK);
  for (uint64_t r = ONE + 1; r < 2 * ONE + 3 * ONE / 4; r += ONE / 97) {
    ASSERT_EQ(setupHShrink(hc, r), res_OK);
    const int phases = hc.k == 5 ? 32 : 64;
    for (int p = 0; p < phases; ++p) {
      int s = 0;
      // The fifth tap is read only for K = 5; with 64 phases the sum stops after the four taps
      // that phase_row reads too.
      for (int t = 0; t < 5; ++t) s += t < 4 || hc.k == 5 ? hc.coefftab[phases * t + p] : 0;
      EXPECT_EQ(s, 128) << "ratio " << r / double(ONE) << " phase " << p;
    }
  }
}

// Plans and builds like the built_shrink constructor, but a geometry that is no shrink fails the
// test here. A failed ASSERT leaves only this helper, not the calling test; b.result then keeps
// its initial res_INTERNAL_ERR, so callers that need a usable descriptor assert on it before
// touching desc().
void build(built_shrink& b, int inwid, int outwid, float scale, float off, int options) {
  ASSERT_EQ(analyzeHScale(b.dims, inwid, outwid, scale, off, options), res_OK);
  buildHScalerPhase1(b.dims, options, b.res);
  ASSERT_EQ(b.res.scaler_mode, mode_shrink);
  // Must come before desc(), which computes its pointer from storage.data(). The 128 spare bytes
  // cover the up to 127 lost when that pointer is rounded up to a multiple of 128.
  b.storage.assign(b.res.hscaler_mem + 128, 0);
  b.result =
      buildHScalerPhase2(b.dims, b.res, const_cast<HScalerDesc*>(b.desc()), b.res.hscaler_mem);
}

// Covers what phase 1 writes back into the dimensions. A pre-shrink by 2^p divides the input
// width, and the repeat pattern is then taken from the new width: 1920 -> 300 with p = 2 leaves
// 480 -> 300, whose gcd 60 gives 8 inputs per 5 outputs. Under opts_COMPLIANT the three pattern
// fields are expected to be 0. The 2:1 rows expect 4 taps from the plan, although setupHShrink
// gives 5 when handed exactly 2 * ONE.
TEST(ShrinkPlan, PreshrinkRewritesTheAxis) {
  struct row_t {
    int in, out, options, p, inwid, k;
    double leftphase;
    int gcd, inrep, outrep;
  };
  const row_t rows[] = {
      {1920, 640, opts_COMPLIANT, 1, 960, 4, 0.5, 0, 0, 0},
      {1920, 640, 0, 1, 960, 4, 0.5, 320, 3, 2},
      {1920, 300, 0, 2, 480, 4, 0.475, 60, 8, 5},
      {4096, 256, opts_COMPLIANT, 3, 512, 4, 0.5625, 0, 0, 0},
      {1000, 720, 0, 0, 1000, 3, 0.0, 0, 0, 0},
      {1000, 500, 0, 0, 1000, 4, 0.0, 0, 0, 0},
      {1000, 499, 0, 0, 1000, 5, 0.0, 0, 0, 0},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.in << " -> " << r.out);
    hscaler_dimensions d{};
    ASSERT_EQ(analyzeHScale(d, r.in, r.out, 0.0f, 0.0f, r.options), res_OK);
    // Copied before phase 1 changes d in place, so that the rows without a pre-shrink can show
    // their phase was left alone.
    const hscaler_dimensions before = d;
    hscaler_resource_info res{};
    buildHScalerPhase1(d, r.options, res);
    EXPECT_EQ(res.preshrink_log2, r.p);
    EXPECT_EQ(d.inwid, r.inwid);
    EXPECT_EQ(res.shrink_K, r.k);
    if (r.p != 0) {
      EXPECT_NEAR(static_cast<double>(d.leftphase_frac) / ONE, r.leftphase, 1e-6);
      EXPECT_EQ(d.gcd, r.gcd);
      EXPECT_EQ(d.inrep, r.inrep);
      EXPECT_EQ(d.outrep, r.outrep);
    } else {
      EXPECT_EQ(d.leftphase_frac, before.leftphase_frac);
    }
  }
}

// Compares the descriptor with its plan, with and without a pre-shrink. The full-row output memory
// has to hold the pre-shrunk row as well, so 1920 -> 640 needs 1024 bytes (960 rounded up to a
// multiple of 128) rather than 640. Without a pre-shrink 720 rounds up to 768, and both function
// pointers are the same.
TEST(ShrinkBuild, PlannedSizeUnchangedAndPreshrinkInstalled) {
  built_shrink b;
  build(b, 1920, 640, 0.0f, 0.0f, opts_COMPLIANT);
  EXPECT_EQ(b.res.hscaler_mem, 5632u);
  ASSERT_EQ(b.result, res_OK);
  EXPECT_EQ(b.desc()->preshrink_log2, 1);
  EXPECT_EQ(b.desc()->get_input_width(), 960);
  EXPECT_EQ(b.desc()->get_full_input_width(), 1920u);
  EXPECT_EQ(b.desc()->get_full_mem_out_width(), 1024u);
  EXPECT_NE(b.desc()->fullrow_exec_func, b.desc()->row_exec_func);
  EXPECT_LE(b.desc()->length, b.res.hscaler_mem);

  built_shrink plain;
  build(plain, 1000, 720, 0.0f, 0.0f, 0);
  ASSERT_EQ(plain.result, res_OK);
  EXPECT_EQ(plain.desc()->preshrink_log2, 0);
  EXPECT_EQ(plain.desc()->fullrow_exec_func, plain.desc()->row_exec_func);
  EXPECT_EQ(plain.desc()->get_full_mem_out_width(), 768u);
}

TEST(ShrinkBuild, FirstOutputPixelLimit) {
  // r = 1.25: output 0's anchor (last of three taps) sits at offset + 2 - (0.25 - 1/128).
  built_shrink far;
  // Scale 0.8 is ratio 1.25. The offset 28.2421875 puts the anchor at 28.2421875 + 2 - 0.2421875 =
  // 30, and 30 / 1.25 = 24 output pixels before the row, which is refused. The second offset gives
  // an anchor of 20, thus 16 pixels, which still builds.
  build(far, 1000, 800, 0.8f, 30.0f - 2.0f + 0.2421875f, opts_NOLOOP);
  EXPECT_EQ(far.result, res_BADSCALEPARM);  // first output pixel -24
  built_shrink near;
  build(near, 1000, 800, 0.8f, 20.0f - 2.0f + 0.2421875f, opts_NOLOOP);
  EXPECT_EQ(near.result, res_OK);  // first output pixel -16
  // Integer division drops the remainder, so this holds only when length is a multiple of 128.
  EXPECT_EQ(near.desc()->length, near.desc()->length / 128 * 128);
}

// Two ways to be short of memory: half the planned size, and a start 4 bytes off the alignment
// with 128 bytes less. Both ranges lie inside b.storage, so a builder that overran the stated size
// slightly would still write to owned memory; the test relies on the return code.
TEST(ShrinkBuild, TooLittleMemoryIsBadMembuf) {
  built_shrink b;
  build(b, 1000, 720, 0.0f, 0.0f, 0);
  ASSERT_EQ(b.result, res_OK);
  auto* d = const_cast<HScalerDesc*>(b.desc());
  EXPECT_EQ(buildHScalerPhase2(b.dims, b.res, d, b.res.hscaler_mem / 2), res_BADMEMBUF);
  EXPECT_EQ(
      buildHScalerPhase2(b.dims, b.res, reinterpret_cast<uint8_t*>(d) + 4, b.res.hscaler_mem - 128),
      res_BADMEMBUF);
}

// Scales one row with row_exec_func / fullrow_exec_func through guarded
// buffers: the input ends at a guard page, the output is a canary plane.
std::vector<uint8_t> exec_row(const HScalerDesc* d, const std::vector<uint8_t>& row, bool full,
                              bool& canaries_ok) {
  // The input width comes from the row itself, so the caller must pass the width that fits the
  // function: the full input width for full, the pre-shrunk width otherwise. The two are equal
  // when no pre-shrink is planned.
  const int inwid = static_cast<int>(row.size());
  lumora_test::guard_page_plane in(1, inwid);
  std::copy(row.begin(), row.end(), in.row(0));
  const int outwid = d->get_output_width();
  const int mem_w = full ? static_cast<int>(d->get_full_mem_out_width()) : outwid;
  lumora_test::guarded_plane out(
      1, static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(mem_w))) + 128);
  auto fn = full ? d->fullrow_exec_func : d->row_exec_func;
  // Passing the same pointers for both rows is how a single row is requested.
  EXPECT_EQ(fn(d, in.row(0), in.row(0), out.row(0), out.row(0)), nullptr);
  // The pre-shrunk row may fill mem_outwid bytes first; beyond that nothing.
  canaries_ok = out.canaries_intact(full && d->preshrink_log2 ? mem_w : outwid);
  return std::vector<uint8_t>(out.row(0), out.row(0) + outwid);
}

// A scale of 0 lets the analysis derive the ratio from the two widths. With a nonzero scale the
// output width is independent of the ratio, so the outputs may stop early or run past the end of
// the input.
struct geometry_t {
  int inwid, outwid;
  float scale, offset;
};

// Compares the full-row path with the model for every geometry under every option set, covering
// pre-shrinks of different powers, odd widths, and outputs that lie mostly in the padding.
TEST(ShrinkRows, MatchTapSumsAcrossRatiosAndOptions) {
  const geometry_t geoms[] = {
      {1000, 720, 0, 0},
      {1000, 500, 0, 0},
      {1000, 499, 0, 0},
      {1001, 723, 0, 0},
      {1920, 640, 0, 0},
      {1920, 300, 0, 0},
      {4096, 256, 0, 0},
      {3840, 1920, 0, 0},
      {777, 333, 0, 0},
      {129, 100, 0, 0},
      {64, 4, 0, 0},
      {301, 97, 0, 0},
      {1000, 600, 0.6f, 3.5f},
      {1000, 700, 0.5f, -2.25f},
      {999, 200, 0.2f, 1.0f},
      {500, 600, 0.8f, 0.0f},
      {300, 300, 0.45f, -6.0f},
      {2000, 1440, 0, 0},
      {2002, 602, 0, 0},
      // Outputs reaching thousands of samples past the row.
      {200, 3000, 0.6667f, 0.0f},
      {130, 2000, 0.4f, -3.0f},
  };
  const int option_sets[] = {0,
                             opts_EXTEND,
                             opts_PAD_80,
                             opts_COMPLIANT | opts_EXTEND,
                             opts_XINTERLEAVE2,
                             opts_XINTERLEAVE2 | opts_EXTEND | opts_NOLOOP,
                             opts_XINTERLEAVE2 | opts_PAD_80};
  std::mt19937 rng(11);
  for (const geometry_t& g : geoms)
    for (int options : option_sets) {
      int in = g.inwid;
      int out = g.outwid;
      // Interleaved rows hold two channels, so a width must be a whole number of pairs; 1001 ->
      // 723 becomes 1000 -> 722.
      if (options & opts_XINTERLEAVE2) {
        in &= ~1;
        out &= ~1;
      }
      SCOPED_TRACE(testing::Message() << in << " -> " << out << " scale " << g.scale << " off "
                                      << g.offset << " opts " << options);
      built_shrink b;
      build(b, in, out, g.scale, g.offset, options);
      ASSERT_EQ(b.result, res_OK);
      std::vector<uint8_t> row(static_cast<size_t>(in));
      for (auto& v : row) v = static_cast<uint8_t>(rng());
      bool ok = false;
      const std::vector<uint8_t> got = exec_row(b.desc(), row, true, ok);
      EXPECT_TRUE(ok);
      // b.dims already describes the pre-shrunk axis, so the raw width goes in separately as in;
      // the model needs it for the pre-shrink step.
      EXPECT_EQ(got, shrink_ref::hpass(row.data(), in, b.dims, b.res.preshrink_log2, options));
    }
}

// A flat row must survive rounding: 77 * 128 + 64 = 9920, and 9920 >> 7 = 77. opts_EXTEND is
// needed because padding with 0 would darken the ends. In the interleaved half one channel is all
// 0 and the other all 255, so a tap reading the wrong channel would change an output.
TEST(ShrinkRows, ConstantRowStaysConstantAndChannelsStayApart) {
  built_shrink b;
  build(b, 1000, 720, 0.0f, 0.0f, opts_EXTEND);
  bool ok = false;
  EXPECT_EQ(exec_row(b.desc(), std::vector<uint8_t>(1000, 77), false, ok),
            std::vector<uint8_t>(720, 77));
  EXPECT_TRUE(ok);

  built_shrink x;
  build(x, 2000, 1440, 0.0f, 0.0f, opts_XINTERLEAVE2 | opts_EXTEND);
  std::vector<uint8_t> row(2000);
  for (int i = 0; i < 2000; ++i) row[i] = (i % 2) ? 255 : 0;
  const std::vector<uint8_t> got = exec_row(x.desc(), row, false, ok);
  for (int i = 0; i < 1440; ++i) ASSERT_EQ(got[i], (i % 2) ? 255 : 0) << i;
}

// Checks that the different ways of running one descriptor agree with each other, without the
// model: pre-shrink then row program, full row on two rows at once, and row program in place.
TEST(ShrinkRows, FullRowEqualsPreshrinkThenRowAndInPlaceAndPairs) {
  const geometry_t geoms[] = {
      {1920, 300, 0, 0}, {1920, 640, 0, 0}, {4001, 301, 0, 0}, {1000, 720, 0, 0}};
  for (int options : {0, int{opts_EXTEND}, opts_XINTERLEAVE2 | opts_PAD_80})
    for (const geometry_t& g : geoms) {
      built_shrink b;
      build(b, g.inwid & ~1, g.outwid & ~1, 0.0f, 0.0f, options);
      ASSERT_EQ(b.result, res_OK);
      const HScalerDesc* d = b.desc();
      const int in = g.inwid & ~1;
      const int out = d->get_output_width();
      const int stride = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(in)));
      // The stride comes from the unshrunk input, the widest row here, so the same size serves for
      // source, pre-shrunk and output planes.
      lumora_test::guarded_plane src(2, stride);
      std::mt19937 rng(in + options);
      for (int r = 0; r < 2; ++r)
        for (int i = 0; i < in; ++i) src.row(r)[i] = static_cast<uint8_t>(rng());

      // Pre-shrunk into a separate buffer, then the program's executor.
      lumora_test::guarded_plane pre(2, stride);
      // The pre-shrink function is null when none is planned, and the row program then reads the
      // source directly. Its returned pointer is what gets passed on, not pre.row(0).
      const uint8_t* pre0 =
          d->hprescaler_fp ? d->hprescaler_fp(d->ps_parms, src.row(0), pre.row(0)) : src.row(0);
      lumora_test::guarded_plane sep(1, stride);
      d->row_exec_func(d, pre0, pre0, sep.row(0), sep.row(0));

      // Full row, two rows at once.
      lumora_test::guarded_plane pair(2, stride);
      d->fullrow_exec_func(d, src.row(0), src.row(1), pair.row(0), pair.row(1));
      // In place: the program's input row is its own output row.
      lumora_test::guarded_plane inplace(1, stride);
      // Copies only the row program's own input width, which is the pre-shrunk width, such as 960
      // bytes for a 1920-byte source.
      std::memcpy(inplace.row(0), pre0, static_cast<size_t>(d->get_input_width()));
      d->row_exec_func(d, inplace.row(0), inplace.row(0), inplace.row(0), inplace.row(0));

      const std::vector<uint8_t> expect(sep.row(0), sep.row(0) + out);
      EXPECT_EQ(std::vector<uint8_t>(pair.row(0), pair.row(0) + out), expect);
      EXPECT_EQ(std::vector<uint8_t>(inplace.row(0), inplace.row(0) + out), expect);
      // The pair's second output is compared only for pre-shrinking geometries; for 1000 -> 720
      // this test looks at the first row alone.
      if (d->preshrink_log2 != 0) {
        const uint8_t* pre1 = d->hprescaler_fp(d->ps_parms, src.row(1), pre.row(1));
        lumora_test::guarded_plane one(1, stride);
        d->row_exec_func(d, pre1, pre1, one.row(0), one.row(0));
        EXPECT_EQ(std::vector<uint8_t>(pair.row(1), pair.row(1) + out),
                  std::vector<uint8_t>(one.row(0), one.row(0) + out));
      }
      EXPECT_TRUE(sep.canaries_intact(out));
      // A call with null inputs must return null too. It comes after the canary check and the
      // comparisons because it may reuse sep's row.
      EXPECT_EQ(d->row_exec_func(d, nullptr, nullptr, sep.row(0), sep.row(0)), nullptr);
    }
}

using scaler_harness::scale_image;

// Models an image whose vertical axis is 1:1, so every row is an independent horizontal pass. Rows
// come out top to bottom; a caller using opts_VFLIP must reverse them itself.
std::vector<uint8_t> expected_image(int in_w, int in_h, int out_w, const float* scales, int options,
                                    const std::vector<uint8_t>& img) {
  const float* sc = scales ? scales : nullptr;
  float xs = sc ? sc[0] : 0.0f;
  // The offset counts only with an explicit scale and without opts_CENTER. The random test applies
  // the same rule in its own analysis call, so the two must change together.
  float xo = (sc && xs != 0.0f && !(options & opts_CENTER)) ? sc[2] : 0.0f;
  hscaler_dimensions dims{};
  EXPECT_EQ(analyzeHScale(dims, in_w, out_w, xs, xo, options), res_OK);
  hscaler_resource_info res{};
  buildHScalerPhase1(dims, options, res);
  std::vector<uint8_t> all;
  for (int r = 0; r < in_h; ++r) {
    const std::vector<uint8_t> row = shrink_ref::hpass(img.data() + static_cast<size_t>(r) * in_w,
                                                       in_w, dims, res.preshrink_log2, options);
    all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

TEST(ShrinkEndToEnd, WithVerticalUnity) {
  struct case_t {
    int in_w, out_w, h;
    float xs, xo;
    int options;
  };
  const case_t cases[] = {
      {1920, 640, 5, 0, 0, 0},
      {1920, 640, 4, 0, 0, opts_COMPLIANT | opts_VFLIP},
      {3840, 1920, 4, 0, 0, opts_EXTEND},
      {1000, 720, 7, 0, 0, opts_PAD_80},
      {1921, 301, 4, 0, 0, opts_EXTEND},
      {2000, 1440, 4, 0, 0, opts_XINTERLEAVE2},
      {1000, 400, 4, 0.4f, 2.0f, 0},
      {1000, 400, 4, 0.4f, 2.0f, opts_CENTER | opts_EXTEND},
  };
  std::mt19937 rng(5);
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in_w << " -> " << c.out_w << " opts " << c.options);
    std::vector<uint8_t> img(static_cast<size_t>(c.in_w) * c.h);
    for (auto& v : img) v = static_cast<uint8_t>(rng());
    const float scales[4] = {c.xs, 0.0f, c.xo, 0.0f};
    int result = 0;
    bool ok = false;
    std::vector<uint8_t> got =
        scale_image(c.in_w, c.h, c.out_w, c.h, scales, c.options, img, result, ok);
    ASSERT_EQ(result, res_OK);
    EXPECT_TRUE(ok);
    std::vector<uint8_t> expect = expected_image(c.in_w, c.h, c.out_w, scales, c.options, img);
    // The model works row by row and knows nothing of flipping, so the expected rows are put in
    // reverse order here.
    if (c.options & opts_VFLIP) {
      std::vector<uint8_t> flipped;
      for (int r = c.h - 1; r >= 0; --r)
        flipped.insert(flipped.end(), expect.begin() + static_cast<ptrdiff_t>(r) * c.out_w,
                       expect.begin() + static_cast<ptrdiff_t>(r + 1) * c.out_w);
      expect = flipped;
    }
    EXPECT_EQ(got, expect);
  }
}

// Phase 2 must fit into the memory phase 1 planned, for every shrink the sweep meets. The three
// listed pairs also run a flat image of 100, which must stay 100.
TEST(ShrinkEndToEnd, EveryPlannedWidthBuilds) {
  // Widths for which the builder once counted one more filter operation than
  // the plan reserved.
  const int pairs[][2] = {{106, 54}, {141, 9}, {155, 79}};
  for (const auto& p : pairs) {
    std::vector<uint8_t> img(static_cast<size_t>(p[0]) * 4, 100);
    int result = 0;
    bool ok = false;
    const std::vector<uint8_t> got =
        scale_image(p[0], 4, p[1], 4, nullptr, opts_EXTEND, img, result, ok);
    EXPECT_EQ(result, res_OK) << p[0] << " -> " << p[1];
    EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 100));
  }
  for (int in = 5; in <= 700; in += 1) {
    // Starts at the smallest output that keeps the ratio within 16:1, but at least 4. The step
    // grows with the width (4, 6, 9, 13, 18, ...), so the strongest shrinks are tested most
    // densely while the sweep stays short.
    for (int out = std::max(4, (in + 15) / 16); out < in; out += 1 + out / 3) {
      hscaler_dimensions dims{};
      ASSERT_EQ(analyzeHScale(dims, in, out, 0.0f, 0.0f, 0), res_OK);
      hscaler_resource_info res{};
      buildHScalerPhase1(dims, 0, res);
      if (res.scaler_mode != mode_shrink) continue;
      std::vector<uint8_t> mem(res.hscaler_mem + 128);
      // Rounds the address up to a multiple of 128, as desc() does: 130 + 127 = 257, masked to
      // 256. At most 127 bytes are skipped, so hscaler_mem bytes still follow.
      void* m = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mem.data()) + 127) &
                                        ~uintptr_t{127});
      ASSERT_EQ(buildHScalerPhase2(dims, res, m, res.hscaler_mem), res_OK) << in << " -> " << out;
    }
  }
}

// Draws 300 geometries and option mixes; those the analysis refuses or that do not plan a shrink
// are skipped. All values come from one generator in sequence, so adding or removing a draw
// changes every later case.
TEST(ShrinkEndToEnd, RandomAcceptedGeometriesMatchOrAreRefused) {
  std::mt19937 rng(1234);
  const int option_bits[] = {opts_EXTEND, opts_PAD_80,    opts_CENTER,      opts_420CHROMA,
                             opts_NOLOOP, opts_COMPLIANT, opts_XINTERLEAVE2};
  for (int iter = 0; iter < 300; ++iter) {
    int options = 0;
    for (int b : option_bits)
      if (rng() % 3 == 0) options |= b;
    int in_w = 4 + static_cast<int>(rng() % 3000);
    // The random part is at most 1000000 / 2^20, about 0.954, so the ratio lies between just above
    // 1 and about 15.3.
    const double ratio = 1.0 + std::ldexp(static_cast<double>(rng() % 1000000 + 1), -20) * 15.0;
    int out_w = std::max(4, static_cast<int>(in_w / ratio));
    float scales[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (rng() % 2) {
      scales[0] = static_cast<float>(1.0 / ratio);
      // Offsets run from -20.00 to 20.00 in steps of 0.01.
      scales[2] = static_cast<float>(static_cast<int>(rng() % 4001) - 2000) / 100.0f;
      out_w = 4 + static_cast<int>(rng() % std::max(1, static_cast<int>(in_w / ratio)));
    }
    if (options & opts_XINTERLEAVE2) {
      // Rounds odd widths up to whole pairs, so the minimum of 4 still holds.
      in_w += in_w & 1;
      out_w += out_w & 1;
    }
    SCOPED_TRACE(testing::Message() << in_w << " -> " << out_w << " scale " << scales[0] << " off "
                                    << scales[2] << " opts " << options);
    hscaler_dimensions dims{};
    if (analyzeHScale(dims, in_w, out_w, scales[0],
                      (options & opts_CENTER) || scales[0] == 0.0f ? 0.0f : scales[2],
                      options) != res_OK)
      continue;
    hscaler_resource_info res{};
    buildHScalerPhase1(dims, options, res);
    if (res.scaler_mode != mode_shrink) continue;
    std::vector<uint8_t> img(static_cast<size_t>(in_w) * 4);
    for (auto& v : img) v = static_cast<uint8_t>(rng());
    int result = 0;
    bool ok = false;
    const std::vector<uint8_t> got =
        scale_image(in_w, 4, out_w, 4, scales, options, img, result, ok);
    // res_BADSCALEPARM is a legitimate answer even after a successful analysis, since phase 2
    // refuses a first output pixel too far before the row. Any other error fails, and the canaries
    // must be intact in both cases.
    ASSERT_TRUE(result == res_OK || result == res_BADSCALEPARM) << result;
    EXPECT_TRUE(ok);
    if (result == res_OK) {
      EXPECT_EQ(got, expected_image(in_w, 4, out_w, scales, options, img));
    }
  }
}

}  // namespace

// Rows of a 1:1 vertical axis through a pre-shrinking horizontal shrink whose
// output reaches far past the image: the shrunk row is wider than the
// pre-shrunk one, and both pass through the same row buffer.
TEST(ShrinkImage, PreshrunkRowsNarrowerThanTheOutputKeepEveryRow) {
  // One halving already leaves at most 127, 300 and 500 samples for outputs of 200, 500 and 700.
  // At scale 0.25 the 253 input samples cover only about 63 outputs, and the rest comes from the
  // padding or the edge sample.
  const geometry_t geoms[] = {
      {253, 200, 0.25f, 0.25f}, {600, 500, 0.2f, -3.0f}, {1000, 700, 0.3f, 10.0f}};
  const int option_sets[] = {0, opts_PAD_80, opts_EXTEND, opts_XINTERLEAVE2 | opts_EXTEND};
  const int in_h = 7;
  std::mt19937 rng(5);
  for (const geometry_t& g : geoms)
    for (int options : option_sets) {
      const int in = (options & opts_XINTERLEAVE2) ? g.inwid & ~1 : g.inwid;
      const int out = (options & opts_XINTERLEAVE2) ? g.outwid & ~1 : g.outwid;
      SCOPED_TRACE(testing::Message()
                   << in << " -> " << out << " scale " << g.scale << " opts " << options);
      built_shrink b;
      build(b, in, out, g.scale, g.offset, options);
      // Without a pre-shrink the pre-shrunk row would not be the narrower one and the case would
      // prove nothing, so a planner change that drops it must show up here.
      ASSERT_NE(b.res.preshrink_log2, 0);
      std::vector<uint8_t> img(static_cast<size_t>(in) * in_h);
      for (auto& v : img) v = static_cast<uint8_t>(rng());
      // The vertical scale is given as an explicit 1.0 here, where the other image tests leave it
      // at 0.
      const float scales[4] = {g.scale, 1.0f, g.offset, 0.0f};
      int result = res_INTERNAL_ERR;
      bool canaries_ok = false;
      const std::vector<uint8_t> got = scaler_harness::scale_image(
          in, in_h, out, in_h, scales, options, img, result, canaries_ok);
      ASSERT_EQ(result, res_OK);
      EXPECT_TRUE(canaries_ok);
      // Compares row by row so that a failure names the row, which tells a spoiled neighbour row
      // from a wrong filter.
      for (int r = 0; r < in_h; ++r) {
        const std::vector<uint8_t> want = shrink_ref::hpass(
            img.data() + static_cast<size_t>(r) * in, in, b.dims, b.res.preshrink_log2, options);
        EXPECT_TRUE(
            std::equal(want.begin(), want.end(), got.begin() + static_cast<ptrdiff_t>(r) * out))
            << "row " << r;
      }
    }
}
