/*
 * Turns the sizes, scale and offset of an image axis into fixed-point geometry, and builds the
 * coefficient tables and starting state of the shrink filters. Positions and ratios are 32.32
 * numbers; the stored ratio counts input samples per output sample, the inverse of the float scale
 * a caller passes. The analyze functions fill the dimensions first, and the unity test, the
 * vertical weights and the vertical start state are then derived from them. Horizontal and
 * vertical shrink set-up share one reciprocal function, which gives output samples per input
 * sample.
 */
#include "hscaler/zeb_scaler_common.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include "hscaler/zeb_scaler.h"

namespace zeb_scaler {

namespace {

constexpr uint64_t ONE_32 = uint64_t{1} << 32;
constexpr float TWO_POW_32 = 4294967296.0f;
constexpr float TWO_POW_63 = 9223372036854775808.0f;

// Arithmetic shift that also accepts negative counts (as left shifts).
int64_t shift_right_signed(int64_t v, int s) {
  if (s >= 0) return v >> std::min(s, 63);
  // Shifting as unsigned avoids signed overflow; both directions cap the count at 63, since a
  // shift by 64 or more is undefined.
  return static_cast<int64_t>(static_cast<uint64_t>(v) << std::min(-s, 63));
}

int32_t shift_right_signed32(int32_t v, int s) {
  if (s >= 0) return v >> std::min(s, 31);
  return static_cast<int32_t>(static_cast<uint32_t>(v) << std::min(-s, 31));
}

// __builtin_ctz is undefined for 0, hence the separate answer of 32.
int count_trailing_zeros(uint32_t v) { return v == 0 ? 32 : __builtin_ctz(v); }

// Leading bits equal to the sign bit, minus one; 0 for 0.
int find_normamt_u64(int64_t v) { return v == 0 ? 0 : __builtin_clrsbll(v); }

// The signed integer part of a 32.32 number, rounded towards minus infinity: -0.25 gives -1.
int32_t upper32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v >> 32)); }

int saturate_to_int(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

uint64_t rounded_ratio(uint64_t num, uint64_t den) { return ((num << 32) + den / 2) / den; }

// Writes the pattern only for a divisor above 2; otherwise the fields keep the zeros the caller
// put there. 1920 to 1280 gives gcd 640, inrep 3 and outrep 2.
void setup_gcd(hscaler_dimensions& dims, int inwid, int outwid) {
  const int g = gcd(inwid, outwid);
  if (g > 2) {
    dims.gcd = static_cast<uint16_t>(g);
    dims.inrep = static_cast<uint16_t>(inwid / g);
    dims.outrep = static_cast<uint16_t>(outwid / g);
  }
}

// Is the 32.32 ratio within 1/(100 outwid) of n/d, d even from 64 down to 34?
bool detect_scale_ratio(uint64_t scale, int outwid, uint32_t& n_out, uint32_t& d_out) {
  const uint32_t tol = 42949672u / static_cast<uint32_t>(outwid);
  // Adding the tolerance up front makes the test one-sided: d * scale lies within d * tol of an
  // integer exactly when the low 32 bits of d * dp fall below 2 * d * tol, which k2tol tracks as d
  // drops.
  const uint64_t dp = scale + tol;
  uint32_t k2tol = 128 * tol;
  const uint32_t tol2 = 4 * tol;
  uint32_t d = 64;
  uint64_t p = 64 * dp;
  while (!(k2tol > static_cast<uint32_t>(p))) {
    p -= 2 * dp;
    if (d <= 34) return false;
    d -= 2;
    k2tol -= tol2;
  }
  // The match is reduced to lowest terms, so testing even d alone still finds the small
  // denominators: a ratio of 1.5 matches at once as 96/64 and becomes 3/2.
  uint32_t n = static_cast<uint32_t>(p >> 32);
  if (n == 0) return false;
  if ((n & 1) == 0) {
    const int s = count_trailing_zeros(n | d);
    n >>= s;
    d >>= s;
  }
  const int g = gcd(static_cast<int>(n), static_cast<int>(d));
  if (g > 1) {
    n /= static_cast<uint32_t>(g);
    d /= static_cast<uint32_t>(g);
  }
  n_out = n;
  d_out = d;
  return true;
}

// Applies a detected n/d pattern when it repeats often enough across the row.
void apply_scale_ratio(hscaler_dimensions& dims, int inwid, int outwid) {
  uint32_t n = 0;
  uint32_t d = 0;
  if (!detect_scale_ratio(dims.scale_frac, outwid, n, d)) return;
  const uint32_t reps =
      std::min(static_cast<uint32_t>(inwid) / n, static_cast<uint32_t>(outwid) / d);
  // Here gcd holds the number of whole pattern repeats, not a true divisor of the widths. The
  // ratio is replaced by the exact n/d so that the phase returns to the same value after each
  // repeat.
  if (reps > 127) {
    dims.gcd = static_cast<uint16_t>(reps);
    dims.inrep = static_cast<uint16_t>(n);
    dims.outrep = static_cast<uint16_t>(d);
    dims.scale_frac = rounded_ratio(n, d);
  }
}

int64_t centred_leftphase(uint64_t scale_frac, int iw, int ow) {
  // Computes ((iw - 1) - scale * (ow - 1)) / 2, which puts both image centres at the same point. 8
  // to 4 samples at ratio 2.0 gives 3.5 - 3 = 0.5; an enlargement gives a negative offset through
  // the unsigned wrap.
  const uint64_t lp = static_cast<uint64_t>(static_cast<int64_t>(iw - 1)) * (ONE_32 >> 1) -
                      (scale_frac >> 1) * static_cast<uint64_t>(static_cast<int64_t>(ow - 1));
  return static_cast<int64_t>(lp);
}

// One body for both axes: IS_H adds the repeat pattern, interleaved pairs and the chroma offset,
// which the vertical type and path do without. A refused call may already have changed the pattern
// fields or scale_frac, so the result counts only with res_OK.
template <typename DIMT, int IS_H>
int analyzeScale_template(DIMT& result, int inwid, int outwid, float scale, float leftphase,
                          int options) {
  if (inwid < 4 || inwid > 65535 || outwid < 4 || outwid > 65535) return res_BADSCALEPARM;
  const bool x2 = IS_H && (options & opts_XINTERLEAVE2);
  if (x2 && ((inwid | outwid) & 1)) return res_BADSCALEPARM;
  const bool find_pattern = IS_H && !(options & (opts_NOLOOP | opts_COMPLIANT));
  // Cleared first because the pattern helpers write these fields only when they find a usable
  // pattern.
  if constexpr (IS_H) result.gcd = result.inrep = result.outrep = 0;

  bool centre = true;
  uint64_t scale_frac = 0;
  int64_t leftphase_frac = 0;
  if (scale == 0.0f) {
    // The same limits as for an explicit scale below, 64x enlargement and 16x shrink, tested on
    // the sizes in integers.
    if (outwid > 64 * inwid || inwid > 16 * outwid) return res_BADSCALEPARM;
    scale_frac = rounded_ratio(static_cast<uint64_t>(inwid), static_cast<uint64_t>(outwid));
    scale = TWO_POW_32 / static_cast<float>(scale_frac);
    if constexpr (IS_H) {
      if (find_pattern) setup_gcd(result, inwid, outwid);
    }
  } else {
    // Written so that a NaN scale fails the test too.
    if (!(scale >= 0.0625f && scale <= 64.0f)) return res_BADSCALEPARM;
    scale_frac = static_cast<uint64_t>(TWO_POW_32 / scale);
    if constexpr (IS_H) {
      if (find_pattern) {
        // apply_scale_ratio reads and may replace the ratio in the result, so it goes in and comes
        // back out through that field.
        result.scale_frac = scale_frac;
        apply_scale_ratio(result, inwid, outwid);
        scale_frac = result.scale_frac;
      }
    }
    // An explicit scale uses the caller's leftphase unless centring is asked for; a zero scale
    // always centres and ignores leftphase.
    centre = (options & opts_CENTER) != 0;
    if (!centre) {
      const float lp = leftphase * TWO_POW_32;
      // The 32.32 offset must be a number that fits in 64 bits.
      if (!(lp >= -TWO_POW_63 && lp < TWO_POW_63)) return res_BADSCALEPARM;
      leftphase_frac = static_cast<int64_t>(lp);
    }
  }
  // Rounds the ratio to a multiple of 1024, leaving 22 fraction bits. It must come before
  // centring, which has to use the final ratio.
  if (options & opts_COMPLIANT) scale_frac = (scale_frac + 512) & ~uint64_t{1023};
  if (centre) {
    // Interleaved samples are positioned as pairs, so both widths are halved here; the ratio
    // itself is the same either way.
    leftphase_frac = centred_leftphase(scale_frac, inwid >> (x2 ? 1 : 0), outwid >> (x2 ? 1 : 0));
    if (IS_H && (options & opts_420CHROMA)) leftphase_frac >>= 1;
    leftphase = static_cast<float>(leftphase_frac) * (1.0f / TWO_POW_32);
  }
  leftphase_frac =
      static_cast<int64_t>((static_cast<uint64_t>(leftphase_frac) + 512) & ~uint64_t{1023});

  result.inwid = inwid;
  result.outwid = outwid;
  result.scale = scale;
  result.leftphase = leftphase;
  result.scale_frac = scale_frac;
  result.leftphase_frac = leftphase_frac;
  return res_OK;
}

}  // namespace

// Subtracts while the smaller value exceeds 32, then finishes with remainders. Anything with a
// minimum of 1 or less, zero included, gives 1, so callers can divide by the result. For 1920 and
// 1280 the differences are 640 and 640, and the second equals m, which ends the search.
int gcd(int a, int b) {
  int m = std::min(a, b);
  int big = std::max(a, b);
  if (m <= 1) return 1;
  if (a == b) return b;
  while (m > 32) {
    const int diff = big - m;
    if (diff == m) return m;
    big = std::max(diff, m);
    m = std::min(diff, m);
  }
  if (m == 1) return 1;
  if (m == 2) return (big & 1) ? 1 : 2;
  while (m != 0) {
    const int r = big % m;
    big = m;
    m = r;
  }
  return big;
}

int analyzeHScale(hscaler_dimensions& result, int inwid, int outwid, float scale, float leftphase,
                  int options) {
  return analyzeScale_template<hscaler_dimensions, 1>(result, inwid, outwid, scale, leftphase,
                                                      options);
}

int analyzeVScale(scaler_dimensions& result, int inwid, int outwid, float scale, float leftphase,
                  int options) {
  return analyzeScale_template<scaler_dimensions, 0>(result, inwid, outwid, scale, leftphase,
                                                     options);
}

// Returns 2^64 / f_in, the 32.32 reciprocal of a 32.32 value. A float estimate, good to about 24
// bits, gets one correction step. For f_in = 0x100000001 the estimate is 2^32, the correction is 1
// and the result is 0xFFFFFFFF.
uint64_t find_f32_reciprocal(uint64_t f_in) {
  const float q = 18446744073709551616.0f / static_cast<float>(f_in);
  // Ratios at or below 1 have no 32.32 reciprocal below 2^64; saturate.
  if (!(q < TWO_POW_63)) return UINT64_MAX;
  const uint64_t r = static_cast<uint64_t>(q);
  // The ideal product 2^64 wraps to 0, so what remains is the signed error of the estimate times
  // f_in. An exact estimate leaves 0 and returns early: 2^33 gives 2^31.
  const int64_t test = static_cast<int64_t>(r * f_in);
  const int rnorm = std::min(find_normamt_u64(static_cast<int64_t>(r)), 48);
  const int tnorm = std::min(64 - rnorm, find_normamt_u64(test));
  if (tnorm == 0) return r;
  // The correction is test * r / 2^64. Both factors are normalised to about 16 bits so their
  // product fits 32, and rsh undoes that scaling but for one bit, which the final add and shift
  // round away.
  const auto tx = static_cast<uint32_t>(shift_right_signed(test, 48 - tnorm));
  const auto rx = static_cast<uint32_t>(r >> (48 - rnorm));
  const auto err = static_cast<int32_t>(tx * rx);
  const int rsh = rnorm + tnorm - 33;
  const int32_t corr = shift_right_signed32(
      static_cast<int32_t>(1 + static_cast<int64_t>(shift_right_signed32(err, rsh))), 1);
  return r - static_cast<uint64_t>(static_cast<int64_t>(corr));
}

// Tells whether scaling amounts to a plain copy, shifted by whole samples. The ratio must lie
// within 1/256 of 1, and the first and last overlapping samples must both fall within about 1/32
// of an input sample; positions are linear, so those between do too. Without uparms a crop on
// either side is refused.
bool checkIfUnity(const scaler_dimensions& dims, unity_gain_parms* uparms, int options) {
  const auto s16 = static_cast<uint32_t>(dims.scale_frac >> 16);
  if (s16 < 0xFF00 || s16 - 0xFF00 > 0x200) return false;

  const uint64_t lpf = static_cast<uint64_t>(dims.leftphase_frac);
  // The added 1/32 turns the two-sided tolerance into one comparison: the fraction must then be
  // below 1/16.
  const uint64_t phs = lpf + (uint64_t{1} << 27);
  int64_t phs_int = 0;
  uint32_t residue = 0;
  if (upper32(phs) >= 0) {
    phs_int = upper32(phs);
    residue = static_cast<uint32_t>(phs);
  } else {
    // For an output starting left of the input, rounds the offset to the nearest integer and tests
    // the output sample that lands on input sample 0 instead.
    const auto lo = static_cast<int32_t>(static_cast<uint32_t>(dims.leftphase_frac >> 31));
    phs_int = (static_cast<int64_t>(lo) + 1) >> 1;
    const uint64_t adj = phs + dims.scale_frac * static_cast<uint64_t>(-phs_int);
    if ((adj >> 32) != 0) return false;
    residue = static_cast<uint32_t>(adj);
  }
  if (residue > 0x0FFFFFFF) return false;

  const int x2 = (options & opts_XINTERLEAVE2) ? 1 : 0;
  const int64_t w_in = dims.inwid >> x2;
  const int64_t w_out = dims.outwid >> x2;
  const int64_t right_crop = w_in - w_out - phs_int;
  int64_t rpos_in = w_in - 1;
  int64_t rpos_out = w_out - 1;
  if (!uparms) {
    if (phs_int != 0 || right_crop != 0) return false;
  } else if (right_crop >= 0) {
    // The output ends inside the input, so its last sample is checked against an earlier input
    // sample; in the other case the last output sample that still has an input is checked.
    rpos_in -= right_crop;
  } else {
    rpos_out += right_crop;
  }
  // Catches drift that the ratio test lets through: at a ratio of 1 + 1/256, output sample 99 is
  // already 0.39 of a sample off.
  const uint64_t phs_off_right = phs + dims.scale_frac * static_cast<uint64_t>(rpos_out);
  if (upper32(phs_off_right) != rpos_in || static_cast<uint32_t>(phs_off_right) > 0x0FFFFFFF)
    return false;
  if (uparms) {
    // Crops beyond the int range only arise from offsets far outside the image;
    // saturating keeps every output sample on the same side of the input.
    uparms->left_crop = saturate_to_int(phs_int * (1 << x2));
    uparms->right_crop = saturate_to_int(right_crop * (1 << x2));
    uparms->phase = 0;
  }
  return true;
}

// ---- Horizontal shrink filter ----

namespace {

// Scales one phase's raw tap weights (summing to about 2^15) to 7 bits: n is
// a series for 2^30 / S.
void normalise_phase(const int32_t* w, int ntaps, int32_t* c) {
  int32_t s = 0;
  for (int t = 0; t < ntaps; ++t) s += w[t];
  // With S = 1 - e in 15-bit units, e2 is e^2 and n becomes (1 + e)(1 + e^2)(1 + e^4), close to 1
  // / S. The rounded results may miss 128 by a little, which the caller puts right.
  const int32_t e2 = (16384 + (s - 32768) * (s - 32768)) >> 15;
  const int32_t u = 65536 - s + ((16384 + e2 * (65536 - s)) >> 15);
  const int32_t n = u + ((16384 + u * ((16384 + e2 * e2) >> 15)) >> 15);
  for (int t = 0; t < ntaps; ++t)
    c[t] = static_cast<int32_t>((int64_t{1 << 22} + int64_t{n} * w[t]) >> 23);
}

// Tent weight at distance d from the centre, half-width r_units.
int32_t tent_weight(int32_t r_units, int32_t d, uint32_t g) {
  const int32_t a = r_units - (d < 0 ? -d : d);
  return a > 0 ? static_cast<int32_t>((32768u + static_cast<uint32_t>(a) * g) >> 16) : 0;
}

}  // namespace

int setupHShrink(hshrink_coeffs& hsc, uint64_t ratio_frac) {
  // The unsigned subtraction wraps for ratios of 1 or less, so one comparison accepts only ratios
  // above 1.0 and below 2.75.
  if (ratio_frac - 0x100000001u > 0x1BFFFFFFEu) return res_INTERNAL_ERR;
  const uint64_t inv = find_f32_reciprocal(ratio_frac);
  if (inv > 0xFFFFFFFFu) return res_INTERNAL_ERR;
  hsc.inv_rat = static_cast<uint32_t>(inv);
  const auto inv16 = static_cast<uint32_t>(inv >> 16);
  std::fill(std::begin(hsc.coefftab), std::end(hsc.coefftab), uint8_t{0});

  if ((ratio_frac >> 32) > 1) {
    // r >= 2: five taps, 32 phases, 15-bit units.
    const uint64_t rm1 = std::min<uint64_t>(ratio_frac - ONE_32, 0x180000000u);
    // The offset less half a phase step, 1/64 for 32 phases; the other branch subtracts 1/128 for
    // its 64.
    hsc.pbias = static_cast<int64_t>(rm1) - 0x4000000;
    const auto off = static_cast<int32_t>((rm1 + 65536) >> 17);
    const auto r15 = static_cast<int32_t>((ratio_frac + 65536) >> 17);
    // The slope is 1 / r^2, which makes a tent of half-width r sum to about 1. At r = 2, g is
    // 16384 and the weights around the centre are 8192, 16384 and 8192, together 32768.
    const uint32_t g = (inv16 * inv16) >> 16;
    for (int p = 0; p < 32; ++p) {
      int32_t w[5];
      int32_t c[5];
      for (int t = 0; t < 5; ++t) w[t] = tent_weight(r15, 32768 * t - off - 1024 * p, g);
      normalise_phase(w, 5, c);
      // Gives the rounding error to one tap so that each phase sums to exactly 128 and flat areas
      // keep their level.
      c[2] += 128 - (c[0] + c[1] + c[2] + c[3] + c[4]);
      // The table is stored tap by tap, with all phases of one tap side by side.
      for (int t = 0; t < 5; ++t) hsc.coefftab[32 * t + p] = static_cast<uint8_t>(c[t]);
    }
    hsc.k = 5;
    return res_OK;
  }

  // 1 < r < 2: up to four taps, 64 phases, 16-bit units.
  hsc.pbias = static_cast<int64_t>(ratio_frac) - 0x102000000;
  const auto off = static_cast<int32_t>((ratio_frac - ONE_32 + 32768) >> 16);
  const auto r16 = static_cast<int32_t>((ratio_frac + 32768) >> 16);
  // Shifted one bit more than above because distances here have 16 fraction bits; the weights
  // still come out in 15-bit units.
  const uint32_t g = (inv16 * inv16) >> 17;
  bool uses_tap3 = false;
  for (int p = 0; p < 64; ++p) {
    int32_t w[4];
    int32_t c[4];
    for (int t = 0; t < 4; ++t) w[t] = tent_weight(r16, 65536 * t - off - 1024 * p, g);
    normalise_phase(w, 4, c);
    c[1] = 128 - (c[0] + c[2] + c[3]);
    for (int t = 0; t < 4; ++t) hsc.coefftab[64 * t + p] = static_cast<uint8_t>(c[t]);
    uses_tap3 = uses_tap3 || (c[3] & 0xFF) != 0;
  }
  // The fourth tap is dropped when it rounds to zero in all 64 phases.
  hsc.k = uses_tap3 ? 4 : 3;
  return res_OK;
}

// ---- Vertical shrink phase bookkeeping ----

// Single precision, each operation rounded on its own (the build never
// contracts to fused multiply-adds).
int make_cumul_wts_for_shrink(uint64_t rscale, int unity, int16_t* output) {
  // Fills 128 cumulative weights, 64 per output row, for rscale output rows per input row, at most
  // 1.0. The last ceil(64 * rscale) entries, at least one, are unity and the rest ramp up to it.
  // At 0.5 that is 96 ramp entries, then 32 of unity.
  if (rscale > ONE_32) return -1;
  const auto frac = static_cast<uint32_t>((rscale + 127) >> 7);
  const uint32_t t = frac * 64 + 0x1FFFFFF;
  const int max_step = t > 0x3FFFFFF ? static_cast<int>(t >> 25) : 1;
  for (int i = 128 - max_step; i < 128; ++i) output[i] = static_cast<int16_t>(unity);
  const int midpt = (128 - max_step) >> 1;
  if (max_step & 1) output[midpt] = static_cast<int16_t>(unity >> 1);

  const float frat = static_cast<float>(frac) * (1.0f / 33554432.0f);
  const float ax = frat * -0.5f + 1.0f;
  float bx = 2.0f;
  float ay = 0.0f;
  float q = 0.0f;
  float linslope = 0.0f;
  if (frat <= 0.85f) {
    // The curve starts as a line of slope frat up to bx; q then bends it so that it reaches 0.5 at
    // the ramp's middle, ax. Above 0.85, bx stays at 2.0, beyond any x used, and a single line
    // serves.
    bx = frat > 0.4f ? frat * (1.4f - frat) : frat;
    ay = frat * bx;
    const float d = ax - bx;
    q = ((0.5f - ay) - frat * d) / (d * d);
    linslope = frat;
  } else {
    linslope = 0.5f / ax;
  }
  const float xscale = (ax + ax) / static_cast<float>(128 - max_step);
  for (int i = 0; i < midpt; ++i) {
    const float x = xscale * (static_cast<float>(i) + 0.5f);
    const float y = bx >= x ? linslope * x : ay + (x - bx) * (frat + q * (x - bx));
    const int rounded = static_cast<int>(std::floor(y * static_cast<float>(unity) + 0.5f));
    output[i] = static_cast<int16_t>(rounded);
    // The upper half mirrors the lower, so entries at equal distances from the middle add up to
    // exactly unity despite rounding.
    output[127 - max_step - i] = static_cast<int16_t>(unity - rounded);
  }
  return 0;
}

// Builds the table init would make for the same dimensions, so it can be handed to init and copied
// there. Only a true shrink is accepted.
int make_vshrink_weights(const scaler_dimensions& dims, int16_t* table) {
  const uint64_t r = find_f32_reciprocal(dims.scale_frac);
  if (r >= ONE_32) return res_BADSCALEPARM;
  make_cumul_wts_for_shrink(r, 128, table);
  return 0;
}

int vshrink_2phase_scaler_basevars::init(const scaler_dimensions& dims, int16_t* wtable,
                                         int first_row, const int16_t* weights) {
  const uint64_t r = find_f32_reciprocal(dims.scale_frac);
  if (r >= ONE_32) return res_BADSCALEPARM;
  m_ratio = static_cast<uint32_t>(r);
  m_inrow_count = 0;

  // P: output-row position of input row 0's centre, negated; wrapping
  // arithmetic, as the position only matters modulo the steps below.
  const auto lp = static_cast<uint64_t>(dims.leftphase_frac);
  const auto lp_hi = static_cast<uint64_t>(static_cast<int64_t>(upper32(lp)));
  const uint64_t lp_lo = lp & 0xFFFFFFFFu;
  uint64_t p = lp_hi * r + ((((lp_lo * r) >> 31) + 1) >> 1);
  p += static_cast<uint64_t>(static_cast<int64_t>(first_row)) << 32;
  // Input row 0's position, in output rows, relative to first_row; its integer part is the
  // starting output row count.
  const uint64_t s0 = 0 - p;
  m_outrow_count = upper32(s0);

  uint64_t s = s0;
  if (m_outrow_count <= -2) {
    // The output starts more than one row below input row 0: skip the input
    // rows wholly above it.
    const uint64_t qn = (p - ONE_32 - 1) / r;
    // Starts at the first input row no more than one output row above the start. With offset 0, r
    // = 0.5 and first_row 10, p is 10, qn is 17, 18 input rows are skipped and s is -1.0.
    m_outrow_count = -1;
    m_inrow_count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(dims.inwid), qn + 1));
    s = (qn + 1) * r - p;
  }
  m_phsacc = static_cast<int64_t>(s);
  if (weights)
    std::memcpy(wtable, weights, 128 * sizeof(int16_t));
  else
    make_cumul_wts_for_shrink(r, 128, wtable);

  // The weights belong to the step from the previous input row. If that step entered a new output
  // row, only one accumulator weight applies; otherwise the two lookups lie 64 entries, one output
  // row, apart.
  const uint64_t s_prev = s - r;
  const int ph = static_cast<int>((s_prev >> 26) & 63);
  if (m_outrow_count > upper32(s_prev)) {
    m_acc0_wt = wtable[ph];
    m_acc1_wt = 0;
  } else {
    m_acc0_wt = wtable[64 + ph];
    m_acc1_wt = wtable[ph];
  }
  return 0;
}

}  // namespace zeb_scaler
