/*
 * Models the zoom filters one sample at a time, so that the scaler's output can be compared with
 * it byte for byte. expected_hzoom_row turns an analysed axis into positions with 22 fraction
 * bits, takes the top 6 of those as the phase and blends two or four samples. The same blend
 * functions serve the vertical tests, which supply rows instead of neighbouring samples.
 */
#pragma once

// Straightforward per-sample expectations of the zoom filters, written from
// the fixed-point rules, for the horizontal and vertical zoom tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_common.h"

namespace lumora_test {

// Weights c0..c3 of phase p/64 from the cubic rule (a = -0.5), 7-bit.
inline void cubic_weights(int p, int c[4]) {
  auto k = [](double s) {
    s = std::fabs(s);
    if (s < 1) return 1.5 * s * s * s - 2.5 * s * s + 1;
    if (s < 2) return -0.5 * s * s * s + 2.5 * s * s - 4 * s + 2;
    return 0.0;
  };
  // Phases above 32 mirror the lower half, so both sides round alike.
  if (p > 32) {
    int m[4];
    cubic_weights(64 - p, m);
    for (int i = 0; i < 4; ++i) c[i] = m[3 - i];
    return;
  }
  const double t = p / 64.0;
  c[0] = static_cast<int>(std::floor(128 * k(1 + t) + 0.5));
  c[1] = static_cast<int>(std::floor(128 * k(t) + 0.5));
  c[3] = static_cast<int>(std::floor(128 * k(2 - t) + 0.5));
  // c2 takes the remainder so that the weights sum to exactly 128; phase 16 gives -9, 111, 29, -3.
  c[2] = 128 - c[0] - c[1] - c[3];
}

inline int bilinear(int a, int b, int f) { return (a * (64 - f) + b * f + 32) >> 6; }

inline int cubic(const int v[4], int f) {
  int c[4];
  cubic_weights(f, c);
  int t = 0;
  for (int i = 0; i < 4; ++i) t += v[i] * c[i];
  return std::clamp((t + 64) >> 7, 0, 255);
}

// One row scaled horizontally by the zoom rules of the analysed axis.
inline std::vector<uint8_t> expected_hzoom_row(const zeb_scaler::hscaler_dimensions& d,
                                               const uint8_t* x, int options) {
  const bool x2 = options & opts_XINTERLEAVE2;
  const bool cub = (options & opts_CUBIC) && !x2;
  const bool extend = options & opts_EXTEND;
  const int pad = (options & opts_PAD_80) ? 0x80 : 0;
  const int64_t s22 = static_cast<int64_t>((d.scale_frac + 512) >> 10);
  // The first term centres the rounding error of s22 within a block of 128 outputs, making it zero
  // at j = 64; 1 << 25 is half a phase.
  int64_t curr = 64 * (static_cast<int64_t>(d.scale_frac) - 1024 * s22) +
                 ((d.leftphase_frac + (int64_t{1} << 25)) << (x2 ? 1 : 0));
  // Moves back one sample so that sample(s) is the first of the four taps.
  if (cub) curr -= int64_t{1} << 32;
  auto sample = [&](int64_t i) -> int {
    if (i >= 0 && i < d.inwid) return x[i];
    if (!extend) return pad;
    if (x2) return i < 0 ? x[i & 1] : x[d.inwid - 2 + (i & 1)];
    return i < 0 ? x[0] : x[d.inwid - 1];
  };
  std::vector<uint8_t> out(static_cast<size_t>(d.outwid));
  for (int n = 0; n < d.outwid; ++n) {
    // Each block of 128 restarts from the exact scale_frac, so the rounding of s22 cannot build up
    // along the row.
    const int64_t f22 = (curr + static_cast<int64_t>(d.scale_frac) * 128 * (n / 128)) >> 10;
    const int j = n % 128;
    int64_t s = 0;
    int ph = 0;
    if (x2) {
      // Positions count pairs here; s and s + 2 are neighbours in the same channel.
      const int64_t cp = (f22 >> 1) + (j / 2) * s22;
      s = 2 * (cp >> 22) + (j & 1);
      ph = static_cast<int>((cp >> 16) & 63);
      out[n] = static_cast<uint8_t>(bilinear(sample(s), sample(s + 2), ph));
      continue;
    }
    const int64_t p = f22 + j * s22;
    s = p >> 22;
    ph = static_cast<int>((p >> 16) & 63);
    if (cub) {
      const int v[4] = {sample(s), sample(s + 1), sample(s + 2), sample(s + 3)};
      out[n] = static_cast<uint8_t>(cubic(v, ph));
    } else {
      out[n] = static_cast<uint8_t>(bilinear(sample(s), sample(s + 1), ph));
    }
  }
  return out;
}

// Deterministic, varied test samples.
inline uint8_t test_sample(int row, int x, int seed = 0) {
  uint32_t h =
      static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(row + 7 * seed) * 40503u;
  h ^= h >> 13;
  return static_cast<uint8_t>(h * 0x9E3779B1u >> 24);
}

}  // namespace lumora_test
