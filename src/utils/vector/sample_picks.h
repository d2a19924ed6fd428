#pragma once

// Samples taken out of the rows of packed and 16-bit pixel formats, 32 at a
// time: every S-th byte from a first one, and 16-bit little-endian words
// reduced to 8 bits. Reads exactly the bytes the 32 samples span, at any
// address, and writes 32 bytes at any address. The compiler turns neither
// into good vector code by itself (byte shuffles across registers, and the
// narrowing of 16-bit lanes, come out one lane at a time on some sets).

#include <cstdint>
#include <cstring>
#include <utility>

#include "utils/kernel_variant.h"
#include "utils/vector/isa.h"
#include "utils/vector/rgb_unpack.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

// out[k][q] = in[S q + offsets[k]] for q < 32 and k < count (S = 2, 3 or
// 4, offsets below S, count 1 to 3): up to three byte planes of 32 samples
// from one load of in[0 .. 32 S).
template <int S>
ZEB_INLINE void pick_samples(const uint8_t* in, const uint8_t (&offsets)[3], int count,
                             uint8_t* const (&out)[3]);

// out[q] = min(255, (v + 2) >> 2) for q < 32, v the ten bits at `Shift`
// of little-endian word q (Shift = 6: the top ten, 0: the low ten; the
// other bits ignored); reads in[0 .. 64).
template <int Shift>
ZEB_INLINE void reduce_words(const uint8_t* in, uint8_t* out);

#if defined(__AVX512VBMI__)

namespace picks_detail {

template <int S, size_t... Q>
constexpr auto pick_indices(std::index_sequence<Q...>) {
  struct alignas(64) table {
    uint8_t i[64];
  };
  return table{{static_cast<uint8_t>(Q < 32 ? S * Q : 0)...}};
}

template <int S>
inline constexpr auto indices = pick_indices<S>(std::make_index_sequence<64>{});

}  // namespace picks_detail

// One two-register byte permutation per plane.
template <int S>
ZEB_INLINE void pick_samples(const uint8_t* in, const uint8_t (&offsets)[3], int count,
                             uint8_t* const (&out)[3]) {
  static_assert(S >= 2 && S <= 4);
  const __m512i lo = _mm512_loadu_si512(in);
  __m512i hi = lo;
  if constexpr (S == 3) hi = _mm512_maskz_loadu_epi8(0xFFFFFFFFu, in + 64);
  if constexpr (S == 4) hi = _mm512_loadu_si512(in + 64);
  const __m512i base = _mm512_load_si512(picks_detail::indices<S>.i);
  for (int k = 0; k < count; ++k) {
    const __m512i idx = _mm512_add_epi8(base, _mm512_set1_epi8(static_cast<char>(offsets[k])));
    const __m512i v = _mm512_permutex2var_epi8(lo, idx, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k]), _mm512_castsi512_si256(v));
  }
}

template <int Shift>
ZEB_INLINE void reduce_words(const uint8_t* in, uint8_t* out) {
  __m512i w = _mm512_loadu_si512(in);
  if constexpr (Shift != 0)
    w = _mm512_srli_epi16(w, Shift);
  else
    w = _mm512_and_si512(w, _mm512_set1_epi16(0x3FF));
  w = _mm512_srli_epi16(_mm512_add_epi16(w, _mm512_set1_epi16(2)), 2);
  w = _mm512_min_epu16(w, _mm512_set1_epi16(255));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi16_epi8(w));
}

#elif defined(__AVX2__)

namespace picks_detail {

// Register j of the source takes, in each 16-byte half, the bytes 0, S,
// 2 S, ... of the half to bytes (16 / S) j onwards (0x80, which gives 0,
// elsewhere); the halves' results then go in order by 32-bit groups.
template <int S>
constexpr auto lane_controls() {
  struct alignas(32) table {
    uint8_t c[S][32];
  };
  table t{};
  constexpr int per_half = 16 / S;
  for (int j = 0; j < S; ++j)
    for (int b = 0; b < 32; ++b) {
      const int k = b % 16 - per_half * j;
      t.c[j][b] = k >= 0 && k < per_half ? static_cast<uint8_t>(S * k) : 0x80;
    }
  return t;
}

template <int S>
inline constexpr auto controls = lane_controls<S>();

}  // namespace picks_detail

// Per plane, S in-lane shuffles (their controls moved by the offset: the
// bytes that give 0 keep their top bit) and one 32-bit group permutation;
// S = 3 takes the RGB888 split's controls of plane `offset`.
template <int S>
ZEB_INLINE void pick_samples(const uint8_t* in, const uint8_t (&offsets)[3], int count,
                             uint8_t* const (&out)[3]) {
  static_assert(S >= 2 && S <= 4);
  if constexpr (S == 3) {
    const __m256i src[3] = {unpack_detail::source_block(in, 0), unpack_detail::source_block(in, 1),
                            unpack_detail::source_block(in, 2)};
    for (int k = 0; k < count; ++k) {
      __m256i v = _mm256_setzero_si256();
      for (int s = 0; s < 3; ++s) {
        const __m256i ctl = _mm256_load_si256(
            reinterpret_cast<const __m256i*>(unpack_detail::controls.c[s][offsets[k]]));
        v = _mm256_or_si256(v, _mm256_shuffle_epi8(src[s], ctl));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k]), v);
    }
  } else {
    __m256i src[S];
    for (int j = 0; j < S; ++j)
      src[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j));
    // The 32-bit groups hold samples 0-7 16-23 | 8-15 24-31 (S = 2) or
    // 0-3 8-11 16-19 24-27 | 4-7 12-15 20-23 28-31 (S = 4).
    const __m256i order = S == 2 ? _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7)
                                 : _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int k = 0; k < count; ++k) {
      const __m256i shift = _mm256_set1_epi8(static_cast<char>(offsets[k]));
      __m256i v = _mm256_setzero_si256();
      for (int j = 0; j < S; ++j) {
        const __m256i ctl = _mm256_add_epi8(
            _mm256_load_si256(reinterpret_cast<const __m256i*>(picks_detail::controls<S>.c[j])),
            shift);
        v = _mm256_or_si256(v, _mm256_shuffle_epi8(src[j], ctl));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k]),
                          _mm256_permutevar8x32_epi32(v, order));
    }
  }
}

template <int Shift>
ZEB_INLINE void reduce_words(const uint8_t* in, uint8_t* out) {
  __m256i w[2];
  for (int j = 0; j < 2; ++j) {
    w[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j));
    if constexpr (Shift != 0)
      w[j] = _mm256_srli_epi16(w[j], Shift);
    else
      w[j] = _mm256_and_si256(w[j], _mm256_set1_epi16(0x3FF));
    w[j] = _mm256_srli_epi16(_mm256_add_epi16(w[j], _mm256_set1_epi16(2)), 2);
  }
  // The pack saturates 256 to 255 and leaves the halves' quarters crossed.
  const __m256i packed = _mm256_packus_epi16(w[0], w[1]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(packed, 0xD8));
}

#elif defined(LUMORA_NEON)

// The de-interleaving loads, 16 samples at a time.
template <int S>
ZEB_INLINE void pick_samples(const uint8_t* in, const uint8_t (&offsets)[3], int count,
                             uint8_t* const (&out)[3]) {
  static_assert(S >= 2 && S <= 4);
  for (int h = 0; h < 32; h += 16) {
    uint8x16_t v[S];
    if constexpr (S == 2) {
      const uint8x16x2_t l = vld2q_u8(in + 2 * h);
      v[0] = l.val[0], v[1] = l.val[1];
    } else if constexpr (S == 3) {
      const uint8x16x3_t l = vld3q_u8(in + 3 * h);
      v[0] = l.val[0], v[1] = l.val[1], v[2] = l.val[2];
    } else {
      const uint8x16x4_t l = vld4q_u8(in + 4 * h);
      v[0] = l.val[0], v[1] = l.val[1], v[2] = l.val[2], v[3] = l.val[3];
    }
    for (int k = 0; k < count; ++k) vst1q_u8(out[k] + h, v[offsets[k]]);
  }
}

// The saturating narrowing takes 256 to 255.
template <int Shift>
ZEB_INLINE void reduce_words(const uint8_t* in, uint8_t* out) {
  for (int h = 0; h < 32; h += 8) {
    uint16x8_t w = vreinterpretq_u16_u8(vld1q_u8(in + 2 * h));
    if constexpr (Shift != 0)
      w = vshrq_n_u16(w, Shift);
    else
      w = vandq_u16(w, vdupq_n_u16(0x3FF));
    w = vshrq_n_u16(vaddq_u16(w, vdupq_n_u16(2)), 2);
    vst1_u8(out + h, vqmovn_u16(w));
  }
}

#else

template <int S>
ZEB_INLINE void pick_samples(const uint8_t* in, const uint8_t (&offsets)[3], int count,
                             uint8_t* const (&out)[3]) {
  static_assert(S >= 2 && S <= 4);
  for (int k = 0; k < count; ++k)
    for (int q = 0; q < 32; ++q) out[k][q] = in[S * q + offsets[k]];
}

// Bytes, not words: the same on either byte order.
template <int Shift>
ZEB_INLINE void reduce_words(const uint8_t* in, uint8_t* out) {
  for (int q = 0; q < 32; ++q) {
    const unsigned v = ((unsigned{in[2 * q]} | unsigned{in[2 * q + 1]} << 8) >> Shift & 0x3FF) + 2;
    out[q] = static_cast<uint8_t>(v >= 1024 ? 255 : v >> 2);
  }
}

#endif

LUMORA_KERNELS_END
}  // namespace Lumora
