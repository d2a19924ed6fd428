#pragma once

// The fixed-phase steps of the exact 2x zoom and the exact 2:1 shrink: a
// few dozen outputs from one span of input samples at any address, each in
// the form of the kernel set (pair multiply-adds with AVX2, widening
// multiply-adds with NEON, a loop of the formula elsewhere).

#include <algorithm>
#include <cstdint>

#include "utils/vector/isa.h"
#include "utils/vector/vect256.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

// One step of the exact 2x bilinear zoom: output 2i + e of a step blends
// p[i] and p[i + 1] with the phase f_e, where f_1 = f_0 + 32: weights
// (64 - f_e, f_e), (x[0] (64 - f) + x[1] f + 32) >> 6.
class zoom_x2_step {
 public:
  // Outputs per step, and the input samples they span (their taps, exactly).
  static constexpr int STEP_OUTS = 64;
  static constexpr int STEP_SPAN = STEP_OUTS / 2 + 1;

  explicit zoom_x2_step(int f0) : m_f{f0, f0 + 32} {
#if defined(__AVX2__)
    // Per 32-bit lane the weight pairs of an even and an odd output; every
    // weight is at most 64 and a pair sum at most 255 x 64, so the unsigned x
    // signed pair sums never saturate.
    const auto pair = [](int f) { return static_cast<uint32_t>((64 - f) | (f << 8)); };
    m_w = _mm256_set1_epi32(static_cast<int32_t>(pair(m_f[0]) | (pair(m_f[1]) << 16)));
#elif defined(LUMORA_NEON)
    for (int e = 0; e < 2; ++e) {
      m_left[e] = vdupq_n_u8(static_cast<uint8_t>(64 - m_f[e]));
      m_right[e] = vdupq_n_u8(static_cast<uint8_t>(m_f[e]));
    }
#endif
  }

  // out[i] for i < STEP_OUTS; reads p[0 .. STEP_SPAN - 1].
  ZEB_INLINE void step(const uint8_t* p, uint8_t* out) const {
#if defined(__AVX2__)
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    // Sample pairs (p[i], p[i + 1]): i = 0..7 | 16..23 and 8..15 | 24..31.
    const __m256i lo = _mm256_unpacklo_epi8(a, b);
    const __m256i hi = _mm256_unpackhi_epi8(a, b);
    // Each pair twice, for its even and odd output: outputs 0..7 | 32..39,
    // 8..15 | 40..47, 16..23 | 48..55 and 24..31 | 56..63.
    const __m256i o0 = blend(_mm256_unpacklo_epi16(lo, lo));
    const __m256i o8 = blend(_mm256_unpackhi_epi16(lo, lo));
    const __m256i o16 = blend(_mm256_unpacklo_epi16(hi, hi));
    const __m256i o24 = blend(_mm256_unpackhi_epi16(hi, hi));
    const __m256i first = _mm256_packus_epi16(o0, o8);     // 0..15 | 32..47
    const __m256i second = _mm256_packus_epi16(o16, o24);  // 16..31 | 48..63
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(first, second, 0x31));
#elif defined(LUMORA_NEON)
    // Sixteen samples and their right neighbours give 16 even and 16 odd
    // outputs (widening multiply-adds, every sum within 255 x 64), which the
    // store interleaves.
    for (int h = 0; h < 2; ++h) {
      const uint8x16_t a = vld1q_u8(p + 16 * h);
      const uint8x16_t b = vld1q_u8(p + 16 * h + 1);
      uint8x16x2_t o;
      for (int e = 0; e < 2; ++e) {
        const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(a), vget_low_u8(m_left[e])),
                                       vget_low_u8(b), vget_low_u8(m_right[e]));
        const uint16x8_t hi = vmlal_high_u8(vmull_high_u8(a, m_left[e]), b, m_right[e]);
        o.val[e] = vrshrn_high_n_u16(vrshrn_n_u16(lo, 6), hi, 6);
      }
      vst2q_u8(out + 32 * h, o);
    }
#else
    for (int i = 0; i < STEP_OUTS; ++i) {
      const int f = m_f[i & 1];
      const uint8_t* x = p + i / 2;
      out[i] = static_cast<uint8_t>((x[0] * (64 - f) + x[1] * f + 32) >> 6);
    }
#endif
  }

 private:
#if defined(__AVX2__)
  ZEB_INLINE __m256i blend(__m256i pairs) const {
    const auto sum = reinterpret_cast<Vect256>(_mm256_maddubs_epi16(pairs, m_w));
    return reinterpret_cast<__m256i>(round_shift6_16(sum));
  }
  __m256i m_w;
#elif defined(LUMORA_NEON)
  uint8x16_t m_left[2];   // 64 - f_e
  uint8x16_t m_right[2];  // f_e
#endif
  int m_f[2];
};

// One step of the exact 2:1 shrink: four 7-bit tap weights (each at most
// 127) over input samples 2i .. 2i + 3.
class shrink_2to1_step {
 public:
  // Outputs per step, and the input samples they span (their taps, exactly).
  static constexpr int STEP_OUTS = 32;
  static constexpr int STEP_SPAN = 2 * STEP_OUTS + 2;

  explicit shrink_2to1_step(const uint8_t (&w)[4]) : m_w{w[0], w[1], w[2], w[3]} {
#if defined(__AVX2__)
    // Byte pairs (w0, w1) and (w2, w3) for the unsigned x signed pair sums;
    // every weight is at most 127 and a pair sum at most 255 x 128, so
    // nothing saturates.
    m_w01 = _mm256_set1_epi16(static_cast<int16_t>(m_w[0] | (m_w[1] << 8)));
    m_w23 = _mm256_set1_epi16(static_cast<int16_t>(m_w[2] | (m_w[3] << 8)));
#elif defined(LUMORA_NEON)
    for (int t = 0; t < 4; ++t) m_wv[t] = vdup_n_u8(m_w[t]);
#endif
  }

  // out[i] = sat((p[2i] w0 + p[2i+1] w1 + p[2i+2] w2 + p[2i+3] w3 + 64) >> 7)
  // for i < STEP_OUTS; reads p[0 .. STEP_SPAN - 1].
  ZEB_INLINE void step(const uint8_t* p, uint8_t* out) const {
#if defined(__AVX2__)
    const auto load = [p](int off) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + off));
    };
    const __m256i round = _mm256_set1_epi16(64);
    __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(load(0), m_w01),
                                  _mm256_maddubs_epi16(load(2), m_w23));
    __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(load(32), m_w01),
                                  _mm256_maddubs_epi16(load(34), m_w23));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, round), 7);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, round), 7);
    // The pack interleaves the 128-bit halves; the permute puts them in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
#elif defined(LUMORA_NEON)
    // Even and odd samples from the de-interleaving loads, from p and from
    // p + 2: the four taps of 16 outputs as widening multiply-adds (sums
    // within 255 x 128), then one rounding, saturating narrowing.
    for (int h = 0; h < 2; ++h) {
      const uint8x16x2_t x01 = vld2q_u8(p + 32 * h);
      const uint8x16x2_t x23 = vld2q_u8(p + 32 * h + 2);
      const uint8x16_t taps[4] = {x01.val[0], x01.val[1], x23.val[0], x23.val[1]};
      uint16x8_t lo = vmull_u8(vget_low_u8(taps[0]), m_wv[0]);
      uint16x8_t hi = vmull_high_u8(taps[0], vcombine_u8(m_wv[0], m_wv[0]));
      for (int t = 1; t < 4; ++t) {
        lo = vmlal_u8(lo, vget_low_u8(taps[t]), m_wv[t]);
        hi = vmlal_high_u8(hi, taps[t], vcombine_u8(m_wv[t], m_wv[t]));
      }
      vst1q_u8(out + 16 * h, vqrshrn_high_n_u16(vqrshrn_n_u16(lo, 7), hi, 7));
    }
#else
    for (int i = 0; i < STEP_OUTS; ++i) {
      const uint8_t* x = p + 2 * i;
      const int sum = x[0] * m_w[0] + x[1] * m_w[1] + x[2] * m_w[2] + x[3] * m_w[3];
      out[i] = static_cast<uint8_t>(std::min(255, (sum + 64) >> 7));
    }
#endif
  }

 private:
  uint8_t m_w[4];
#if defined(__AVX2__)
  __m256i m_w01;
  __m256i m_w23;
#elif defined(LUMORA_NEON)
  uint8x8_t m_wv[4];
#endif
};

LUMORA_KERNELS_END
}  // namespace zeb_scaler
