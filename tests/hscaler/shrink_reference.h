#pragma once

// Straightforward per-sample models of the horizontal shrink: the
// power-of-two pre-shrink filters and the K-tap tent sums, with the edge
// rules written out sample by sample.

#include <algorithm>
#include <cstdint>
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
      out[static_cast<size_t>(channels) * n + ch] = static_cast<uint8_t>(std::min(255, (sum + 64) >> 7));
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

}  // namespace shrink_ref
