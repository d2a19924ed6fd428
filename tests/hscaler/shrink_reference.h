#pragma once

// Straightforward per-sample models of the horizontal shrink: the
// power-of-two pre-shrink filters and the K-tap tent sums, with the edge
// rules written out sample by sample.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_common.h"

namespace shrink_ref {

// Sample k of channel ch of a row of w samples per channel, extended on both
// sides by the edge sample (opts_EXTEND) or the padding value.
inline int sample(const uint8_t* row, int w, int channels, int ch, int64_t k, int options) {
  const int pad = (options & opts_PAD_80) ? 0x80 : 0;
  const bool ext = options & opts_EXTEND;
  if (k < 0) return ext ? row[ch] : pad;
  if (k >= w) return ext ? row[channels * (w - 1) + ch] : pad;
  return row[channels * k + ch];
}

// 2^p : 1 pre-shrink of a row of inwid bytes.
inline std::vector<uint8_t> preshrink(const uint8_t* row, int inwid, int p, int options) {
  const int channels = (options & opts_XINTERLEAVE2) ? 2 : 1;
  const int w = inwid / channels;
  const int g = 1 << p;
  const int outs = (w + g - 1) / g;
  std::vector<uint8_t> out(static_cast<size_t>(outs) * channels);
  for (int ch = 0; ch < channels; ++ch) {
    auto x = [&](int64_t k) { return sample(row, w, channels, ch, k, options); };
    auto c = [&](int64_t j) { return (x(2 * j) + x(2 * j + 1)) >> 1; };
    auto a = [&](int64_t j) { return (x(2 * j) + x(2 * j + 1) + 1) >> 1; };
    auto b = [&](int64_t k) { return (a(2 * k) + a(2 * k + 1)) >> 1; };
    auto z = [&](int64_t j) { return p == 1 ? x(j) : p == 2 ? c(j) : b(j); };
    for (int m = 0; m < outs; ++m)
      out[static_cast<size_t>(channels) * m + ch] =
          static_cast<uint8_t>((z(2 * m - 1) + 2 * z(2 * m) + z(2 * m + 1) + 2) >> 2);
  }
  return out;
}

// K-tap shrink of a row at dims.inwid bytes (the pre-shrunk row when there
// is a pre-shrink): output n = sum of x[t_n + t] * c_t(phase) over the taps.
inline std::vector<uint8_t> hshrink(const uint8_t* row, const zeb_scaler::hscaler_dimensions& dims,
                                    int options) {
  const int channels = (options & opts_XINTERLEAVE2) ? 2 : 1;
  const int iw = dims.inwid / channels;
  const int ow = dims.outwid / channels;
  zeb_scaler::hshrink_coeffs hc;
  zeb_scaler::setupHShrink(hc, dims.scale_frac);
  const int k = hc.k;
  std::vector<uint8_t> out(static_cast<size_t>(dims.outwid));
  for (int ch = 0; ch < channels; ++ch) {
    for (int n = 0; n < ow; ++n) {
      const __int128 pos = __int128{dims.leftphase_frac} + __int128{n} * dims.scale_frac - hc.pbias;
      const auto t0 = static_cast<int64_t>(pos >> 32);
      const auto frac = static_cast<uint32_t>(static_cast<uint64_t>(pos));
      const int ph = k == 5 ? static_cast<int>(frac >> 27) : static_cast<int>(frac >> 26);
      int sum = 0;
      for (int t = 0; t < k; ++t) {
        const int coef = k == 5 ? hc.coefftab[32 * t + ph] : hc.coefftab[64 * t + ph];
        sum += sample(row, iw, channels, ch, t0 + t, options) * coef;
      }
      out[static_cast<size_t>(channels) * n + ch] =
          static_cast<uint8_t>(std::min(255, (sum + 64) >> 7));
    }
  }
  return out;
}

// The whole horizontal pass of a shrinking axis: pre-shrink (if planned),
// then the K-tap shrink. dims and p come from the analysis and the plan.
inline std::vector<uint8_t> hpass(const uint8_t* row, int inwid,
                                  const zeb_scaler::hscaler_dimensions& dims, int p, int options) {
  if (p == 0) return hshrink(row, dims, options);
  const std::vector<uint8_t> pre = preshrink(row, inwid, p, options);
  return hshrink(pre.data(), dims, options);
}

// Weights (in 1/128) of the input rows i for output row k of a vertical
// shrink: input row i is centred at s_i = i r - P output rows (r output rows
// per input row, P the position of output row 0 in output rows); output row
// k's cumulative kernel C_k rises over its window k - 1 .. k + 1 along the
// table W, and row i receives C_k(s_i) - C_k(s_i - r). Rows outside
// 0 .. in_h - 1 stand for the rows above and below the image.
inline std::vector<std::pair<int64_t, int>> vshrink_weights(
    const zeb_scaler::scaler_dimensions& vdims, int k) {
  const uint64_t r = zeb_scaler::find_f32_reciprocal(vdims.scale_frac);
  int16_t w[128];
  zeb_scaler::make_cumul_wts_for_shrink(r, 128, w);
  const __int128 one = __int128{1} << 32;
  const __int128 p = (__int128{vdims.leftphase_frac} * r + (one >> 1)) >> 32;
  auto cumul = [&](__int128 s) {
    const __int128 d = s - (k - 1) * one;
    if (d < 0) return 0;
    if (d >= 2 * one) return 128;
    return static_cast<int>(w[64 * static_cast<int>(d >> 32) + static_cast<int>((d >> 26) & 63)]);
  };
  // First row whose centre may lie in the window, less a margin.
  __int128 num = (k - 1) * one + p;
  __int128 i = num / r - 2;
  std::vector<std::pair<int64_t, int>> res;
  for (;; ++i) {
    const __int128 s = i * r - p;
    if (s - r >= (k + 1) * one) break;
    const int wt = cumul(s) - cumul(s - r);
    if (wt != 0) res.emplace_back(static_cast<int64_t>(i), wt);
  }
  return res;
}

// A whole image through both axes (vertical shrink, horizontal shrink or a
// crop-free 1:1 copy), as zebScalerDirect produces it: each output row is
// the weighted sum of the (pre-shrunk) input rows, rounded, then shrunk
// horizontally.
inline std::vector<uint8_t> vshrink_image(const std::vector<uint8_t>& img, int in_w, int in_h,
                                          int out_w, int out_h, const float* scales, int options) {
  using namespace zeb_scaler;
  const float zero[4] = {0, 0, 0, 0};
  const float* sc = scales ? scales : zero;
  auto offset = [&](int axis) {
    return (options & opts_CENTER) || sc[axis] == 0.0f ? 0.0f : sc[axis + 2];
  };
  hscaler_dimensions hd{};
  analyzeHScale(hd, in_w, out_w, sc[0], offset(0), options);
  hscaler_resource_info res{};
  buildHScalerPhase1(hd, options, res);
  scaler_dimensions vd{};
  analyzeVScale(vd, in_h, out_h, sc[1], offset(1), options);

  const int pw = hd.inwid;
  std::vector<std::vector<uint8_t>> pre(static_cast<size_t>(in_h));
  for (int y = 0; y < in_h; ++y) {
    const uint8_t* row = img.data() + static_cast<size_t>(y) * in_w;
    pre[y] = res.preshrink_log2 ? preshrink(row, in_w, res.preshrink_log2, options)
                                : std::vector<uint8_t>(row, row + in_w);
  }
  const bool ext = options & opts_EXTEND;
  const int fill = (options & opts_PAD_80) ? 0x80 : 0;
  std::vector<uint8_t> out;
  for (int k = 0; k < out_h; ++k) {
    std::vector<int> acc(static_cast<size_t>(pw), 0);
    for (const auto& [i, wt] : vshrink_weights(vd, k)) {
      const bool inside = i >= 0 && i < in_h;
      if (!inside && !ext) {
        for (int x = 0; x < pw; ++x) acc[x] += wt * fill;
        continue;
      }
      const std::vector<uint8_t>& src = pre[i < 0 ? 0 : i >= in_h ? in_h - 1 : i];
      for (int x = 0; x < pw; ++x) acc[x] += wt * src[x];
    }
    std::vector<uint8_t> row8(static_cast<size_t>(pw));
    for (int x = 0; x < pw; ++x) row8[x] = static_cast<uint8_t>(std::min(255, (acc[x] + 64) >> 7));
    if (res.scaler_mode == mode_shrink) row8 = hshrink(row8.data(), hd, options);
    out.insert(out.end(), row8.begin(), row8.begin() + out_w);
  }
  if (options & opts_VFLIP) {
    std::vector<uint8_t> flipped;
    for (int k = out_h - 1; k >= 0; --k)
      flipped.insert(flipped.end(), out.begin() + static_cast<ptrdiff_t>(k) * out_w,
                     out.begin() + static_cast<ptrdiff_t>(k + 1) * out_w);
    out = flipped;
  }
  return out;
}

}  // namespace shrink_ref
