/*
 * Checks how the scaler turns sizes, a scale and an offset into the fixed-point step and start
 * phase of an axis, before any pixel is touched. analyzeHScale and analyzeVScale fill a dimensions
 * struct or refuse the request with res_BADSCALEPARM. checkIfUnity then reads the filled
 * horizontal struct to tell whether the axis is a plain copy with a crop, so it has to run after a
 * successful analysis. The last test covers the integer helpers for reciprocals and common
 * divisors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_common.h"

using namespace zeb_scaler;

namespace {

// 1.0 in 32.32 fixed point, the format of scale_frac and leftphase_frac.
constexpr uint64_t ONE = uint64_t{1} << 32;

// A failed analysis is reported but does not stop the test, so the struct is returned either way.
hscaler_dimensions analyze_h(int in, int out, float scale, float off, int opts) {
  hscaler_dimensions d{};
  EXPECT_EQ(analyzeHScale(d, in, out, scale, off, opts), res_OK);
  return d;
}

// A scale of 0 derives the step from the sizes, 1920 / 1280 = 1.5, and centres the axis: the phase
// is (1.5 - 1) / 2 = 0.25, and the offset of 5 has no effect. The scale field holds the inverse,
// output over input. The repeat pattern is 3 inputs to 2 outputs, 640 times over; COMPLIANT leaves
// its three fields at 0.
TEST(ScaleAnalysis, DerivedRatioCentredWithAndWithoutPattern) {
  const hscaler_dimensions c = analyze_h(1920, 1280, 0.0f, 5.0f, opts_COMPLIANT);
  EXPECT_EQ(c.scale_frac, 0x180000000u);
  EXPECT_EQ(c.leftphase_frac, 0x40000000);
  EXPECT_EQ(c.gcd, 0);
  EXPECT_EQ(c.inrep, 0);
  EXPECT_EQ(c.outrep, 0);
  EXPECT_FLOAT_EQ(c.scale, 2.0f / 3.0f);

  const hscaler_dimensions p = analyze_h(1920, 1280, 0.0f, 0.0f, 0);
  EXPECT_EQ(p.gcd, 640);
  EXPECT_EQ(p.inrep, 3);
  EXPECT_EQ(p.outrep, 2);
}

// A given scale close to the ratio of the sizes is replaced by the exact ratio, so the float
// 0.6666667 still yields a step of exactly 1.5. The given offset is kept, hence phase 0 and not
// the centred 0.25.
TEST(ScaleAnalysis, GivenScaleDetectsRatio) {
  const hscaler_dimensions d = analyze_h(1920, 1280, 0.6666667f, 0.0f, 0);
  EXPECT_EQ(d.scale_frac, 0x180000000u);
  EXPECT_EQ(d.gcd, 640);
  EXPECT_EQ(d.inrep, 3);
  EXPECT_EQ(d.outrep, 2);
  EXPECT_EQ(d.leftphase_frac, 0);

  const hscaler_dimensions noloop = analyze_h(640, 480, 0.75f, 0.3f, opts_NOLOOP);
  // NOLOOP keeps the single-precision quotient, which moves in steps of 512 at this size and gives
  // 5726623232. The detected 4:3 ratio below gives 5726623061, the nearest integer.
  EXPECT_EQ(noloop.scale_frac, static_cast<uint64_t>(4294967296.0f / 0.75f));
  EXPECT_EQ(noloop.gcd, 0);
  const hscaler_dimensions loop = analyze_h(640, 480, 0.75f, 0.3f, 0);
  EXPECT_EQ(loop.scale_frac, (4 * ONE + 1) / 3);
  EXPECT_EQ(loop.gcd, 160);
  EXPECT_EQ(loop.inrep, 4);
  EXPECT_EQ(loop.outrep, 3);
  // 0.3 in single precision times 2^32, truncated, then rounded to 1024.
  const auto lp = static_cast<int64_t>(0.3f * 4294967296.0f);
  // Here 1288490240 becomes 1288489984, the nearest multiple of 1024.
  EXPECT_EQ(loop.leftphase_frac, (lp + 512) & ~int64_t{1023});
}

// The step is 2^32 / 3 rounded to nearest, and the offset of 0.5 becomes half of 2^32. CENTER
// drops that offset and uses (1/3 - 1) / 2 = -1/3.
TEST(ScaleAnalysis, GivenZoomByThree) {
  const hscaler_dimensions d = analyze_h(1000, 3000, 3.0f, 0.5f, 0);
  EXPECT_EQ(d.gcd, 1000);
  EXPECT_EQ(d.inrep, 1);
  EXPECT_EQ(d.outrep, 3);
  EXPECT_EQ(d.scale_frac, (ONE + 1) / 3);
  EXPECT_EQ(d.leftphase_frac, 0x80000000);
  const hscaler_dimensions c = analyze_h(1000, 3000, 3.0f, 0.5f, opts_CENTER);
  EXPECT_NEAR(static_cast<double>(c.leftphase_frac) / ONE, -1.0 / 3.0, 1e-6);
}

TEST(ScaleAnalysis, CompliantZoomAndChromaHalving) {
  const hscaler_dimensions d = analyze_h(1280, 1920, 0.0f, 0.0f, opts_COMPLIANT);
  const uint64_t two_thirds = (2 * ONE + 1) / 3;
  // COMPLIANT also rounds the step to a multiple of 1024: 2863311531 becomes 2863311872.
  EXPECT_EQ(d.scale_frac, (two_thirds + 512) & ~uint64_t{1023});
  EXPECT_NEAR(static_cast<double>(d.leftphase_frac) / ONE, -1.0 / 6.0, 2e-4);
  const hscaler_dimensions h = analyze_h(1280, 1920, 0.0f, 0.0f, opts_COMPLIANT | opts_420CHROMA);
  EXPECT_NEAR(static_cast<double>(h.leftphase_frac) / ONE, -1.0 / 12.0, 1e-4);
  // Chroma siting halves the phase, from -1/6 to -1/12. Both phases are rounded, so the halves may
  // differ by up to one step of 1024.
  EXPECT_NEAR(static_cast<double>(h.leftphase_frac), static_cast<double>(d.leftphase_frac) / 2,
              1024);
  EXPECT_EQ(h.leftphase_frac % 1024, 0);
}

struct limit_case {
  int in, out;
  float scale;
  int opts;
  bool accepted;
};

TEST(ScaleAnalysis, SizeAndScaleLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Pairs of cases sit on either side of each limit: sizes from 4 to 65535, zooms up to 64x (4 to
  // 256) and shrinks down to 1/16 (64 to 4), the limits themselves being accepted. Interleaved
  // rows also need even widths on both sides.
  const limit_case cases[] = {
      {4, 256, 0.0f, 0, true},
      {4, 257, 0.0f, 0, false},
      {64, 4, 0.0f, 0, true},
      {65, 4, 0.0f, 0, false},
      {3, 100, 0.0f, 0, false},
      {100, 65536, 64.0f, 0, false},
      {65535, 65535, 0.0f, 0, true},
      {100, 100, 0.0625f, 0, true},
      {100, 100, 64.0f, 0, true},
      {100, 100, 0.06f, 0, false},
      {100, 100, 64.001f, 0, false},
      {100, 100, -1.0f, 0, false},
      {100, 100, nan, 0, false},
      {100, 100, inf, 0, false},
      {1281, 1280, 0.0f, opts_XINTERLEAVE2, false},
      {1280, 1281, 0.0f, opts_XINTERLEAVE2, false},
      {1280, 1282, 0.0f, opts_XINTERLEAVE2, true},
  };
  for (const limit_case& c : cases) {
    hscaler_dimensions h{};
    scaler_dimensions v{};
    const int want = c.accepted ? res_OK : res_BADSCALEPARM;
    EXPECT_EQ(analyzeHScale(h, c.in, c.out, c.scale, 0.0f, c.opts), want)
        << c.in << "->" << c.out << " scale " << c.scale;
    // The even-size rule concerns channel pairs within a row, so it does not bind the vertical
    // axis; the odd height after the loop is accepted.
    if (!(c.opts & opts_XINTERLEAVE2)) {
      EXPECT_EQ(analyzeVScale(v, c.in, c.out, c.scale, 0.0f, c.opts), want);
    }
  }
  scaler_dimensions v{};
  EXPECT_EQ(analyzeVScale(v, 1281, 1280, 0.0f, 0.0f, opts_XINTERLEAVE2), res_OK);
}

TEST(ScaleAnalysis, OffsetsThatHaveNo32_32ValueAreRejected) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A signed 32.32 value spans -2^31 up to but not including 2^31. The two finite offsets are 2^31
  // itself and the next float below -2^31.
  for (float off : {nan, inf, -inf, 2147483648.0f, -2147483904.0f}) {
    hscaler_dimensions h{};
    scaler_dimensions v{};
    EXPECT_EQ(analyzeHScale(h, 640, 640, 1.0f, off, 0), res_BADSCALEPARM) << off;
    EXPECT_EQ(analyzeVScale(v, 640, 640, 1.0f, off, 0), res_BADSCALEPARM) << off;
    // Centred axes never read the offset.
    EXPECT_EQ(analyzeHScale(h, 640, 640, 1.0f, off, opts_CENTER), res_OK);
  }
  hscaler_dimensions h{};
  // The largest float below 2^31, and then -2^31 itself, are the outermost offsets that still fit.
  EXPECT_EQ(analyzeHScale(h, 640, 640, 1.0f, 2147483520.0f, 0), res_OK);
  EXPECT_EQ(analyzeHScale(h, 640, 640, 1.0f, -2147483648.0f, 0), res_OK);
}

struct unity_case {
  int in, out;
  float off;
  int opts;
  bool unity;
  int left, right;
};

TEST(ScaleAnalysis, CheckIfUnity) {
  // Offsets within 1/32 of a whole sample snap to it, so 0.03 passes and 0.04 does not. The crops
  // are opposite in sign and count bytes: an offset of 2 in an interleaved row gives 4 and -4.
  const unity_case cases[] = {
      {640, 640, 2.0f, 0, true, 2, -2},
      {640, 640, -3.0f, 0, true, -3, 3},
      {640, 640, 0.03f, 0, true, 0, 0},
      {640, 640, -0.03f, 0, true, 0, 0},
      {640, 640, 0.04f, 0, false, 0, 0},
      {640, 640, -0.04f, 0, false, 0, 0},
      {1280, 1280, 2.0f, opts_XINTERLEAVE2, true, 4, -4},
  };
  for (const unity_case& c : cases) {
    hscaler_dimensions d = analyze_h(c.in, c.out, 1.0f, c.off, c.opts);
    // Starts from values no case expects, so a field left unwritten is noticed.
    unity_gain_parms u{99, 99, 99};
    EXPECT_EQ(checkIfUnity(d, &u, c.opts), c.unity) << c.off;
    if (c.unity) {
      EXPECT_EQ(u.left_crop, c.left) << c.off;
      EXPECT_EQ(u.right_crop, c.right) << c.off;
      EXPECT_EQ(u.phase, 0);
    }
  }
  hscaler_dimensions shifted = analyze_h(640, 640, 1.0f, 2.0f, 0);
  // Without a struct to receive the crop, a shifted copy does not count as unity, though the same
  // shift passes above; an unshifted one still does.
  EXPECT_FALSE(checkIfUnity(shifted, nullptr, 0));
  hscaler_dimensions plain = analyze_h(640, 640, 0.0f, 0.0f, 0);
  EXPECT_TRUE(checkIfUnity(plain, nullptr, 0));
  // Within 1/256 of unity, but the right end drifts more than 1/32.
  for (int out : {641, 642}) {
    // With 641 outputs the last one is centred near input 639 instead of 640, almost a whole
    // sample off.
    hscaler_dimensions d = analyze_h(640, out, 0.0f, 0.0f, 0);
    unity_gain_parms u{};
    EXPECT_FALSE(checkIfUnity(d, &u, 0)) << out;
  }
}

TEST(ScaleAnalysis, ReciprocalAndGcd) {
  EXPECT_EQ(find_f32_reciprocal(ONE + ONE / 2), 2863311531u);  // nearest 2/3 * 2^32
  // The one input here whose result needs more than 32 bits; larger steps give less than 2^32.
  EXPECT_EQ(find_f32_reciprocal(ONE), ONE);
  for (uint64_t f = ONE + 12345; f < 16 * ONE; f += ONE / 7 + 977) {
    // 2^64 / f is the exact reciprocal in 32.32; an error of at most 0.5 means the result is
    // rounded to nearest.
    const long double exact = 18446744073709551616.0L / static_cast<long double>(f);
    EXPECT_LE(std::fabs(static_cast<long double>(find_f32_reciprocal(f)) - exact), 0.5L) << f;
  }
  // A zero argument gives 1, not the mathematical 5.
  EXPECT_EQ(gcd(0, 5), 1);
  EXPECT_EQ(gcd(1920, 1280), 640);
  EXPECT_EQ(gcd(7, 7), 7);
  EXPECT_EQ(gcd(65535, 33), 3);
  EXPECT_EQ(gcd(65535, 257), 257);
  EXPECT_EQ(gcd(1000, 3000), 1000);
  EXPECT_EQ(gcd(2, 64), 2);
  EXPECT_EQ(gcd(99, 35), 1);
  EXPECT_EQ(gcd(4096, 1024), 1024);
}

}  // namespace
