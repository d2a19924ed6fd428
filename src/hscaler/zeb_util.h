#pragma once

// The 128-byte vector unit the kernels are written for: whole-vector loads and
// stores at 128-byte boundaries, byte alignments of vector pairs, lane
// selection and replication. The vector types are GCC vector extensions, which
// the compiler lowers to the host's SIMD registers (four AVX2 registers per
// vector on x86-64-v3); operations whose lowering would be scalar are written
// here on top of memory or intrinsics instead.

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "hscaler/zeb_hscaler.h"

namespace zeb_scaler {

#define ZEB_INLINE inline __attribute__((always_inline))

typedef uint8_t Vect1024 __attribute__((vector_size(NVEC)));
typedef uint16_t VectH1024 __attribute__((vector_size(NVEC)));  // 64 halfword lanes
typedef int8_t VectS1024 __attribute__((vector_size(NVEC)));

// Two vectors handled as one value (a widened row segment, or a pair of rows).
struct Vect2048 {
  Vect1024 lo;
  Vect1024 hi;
};

template <int N>
struct VectPack {
  Vect1024 v[N];
};

// Lane i holds i.
ZEB_INLINE Vect1024 vlane_index() {
  Vect1024 v;
  for (int i = 0; i < NVEC; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

ZEB_INLINE Vect1024 vsplat(uint8_t x) { return Vect1024{} + x; }

// Every byte pair holds the 16-bit value x (low byte first).
ZEB_INLINE Vect1024 vsplat16(uint16_t x) {
  return reinterpret_cast<Vect1024>(VectH1024{} + x);
}

// Aligned whole-vector load and store.
ZEB_INLINE Vect1024 vload(const uint8_t* p) {
  return *reinterpret_cast<const Vect1024*>(__builtin_assume_aligned(p, NVEC));
}
ZEB_INLINE void vstore(uint8_t* p, Vect1024 v) {
  *reinterpret_cast<Vect1024*>(__builtin_assume_aligned(p, NVEC)) = v;
}

// Load of 128 bytes at any address; every byte must lie in memory the caller
// may read.
ZEB_INLINE Vect1024 vload_unaligned(const uint8_t* p) {
  Vect1024 v;
  std::memcpy(&v, p, NVEC);
  return v;
}

// Stores only the first n lanes (0 <= n <= 128).
ZEB_INLINE void vstore_first(uint8_t* p, Vect1024 v, int n) { std::memcpy(p, &v, n); }

// Lanes below n from a, the others from b.
ZEB_INLINE Vect1024 vselect_below(Vect1024 a, Vect1024 b, int n) {
  const Vect1024 mask = reinterpret_cast<Vect1024>(vlane_index() < static_cast<uint8_t>(n));
  return (a & mask) | (b & ~mask);
}

// The 128 bytes starting at byte 128 - e of the sequence prev || cur
// (0 <= e <= 128): out[i] = cur[i - e] for i >= e, prev[128 + i - e] below.
ZEB_INLINE Vect1024 valign(Vect1024 prev, Vect1024 cur, int e) {
  alignas(NVEC) uint8_t seq[2 * NVEC];
  vstore(seq, prev);
  vstore(seq + NVEC, cur);
  return vload_unaligned(seq + NVEC - e);
}

// Every lane a copy of lane n.
ZEB_INLINE Vect1024 vsplat_lane(Vect1024 v, int n) { return vsplat(v[n]); }

// Every byte pair a copy of the pair holding lane n.
ZEB_INLINE Vect1024 vsplat_pair(Vect1024 v, int n) {
  const int k = n & ~1;
  return vsplat16(static_cast<uint16_t>(v[k] | (v[k + 1] << 8)));
}

// ---- Byte-weighted tap sums of the zoom filters (AVX2, 32-byte chunks) ----
// A row byte times a signed weight byte, pairs of taps summed in 16-bit
// lanes. The 32 positions of a chunk are split as the byte interleave splits
// them: `lo` holds positions 0-7 and 16-23, `hi` positions 8-15 and 24-31,
// either as byte pairs (two taps, or two weights) or as 16-bit values.
struct VectPairs {
  __m256i lo;
  __m256i hi;
};

// (v0[i], v1[i]) per position i.
ZEB_INLINE VectPairs vinterleave_pairs(__m256i v0, __m256i v1) {
  return {_mm256_unpacklo_epi8(v0, v1), _mm256_unpackhi_epi8(v0, v1)};
}

// The same weight pair (low byte w0, high byte w1) at every position.
ZEB_INLINE VectPairs vsplat_pair_weights(uint16_t w01) {
  const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(w01));
  return {w, w};
}

// tap0 * w0 + tap1 * w1 per position. Each sum must fit in 16 bits signed,
// which holds when one weight of the pair is at most 0 and the other at most
// 128 in magnitude, or both lie in 0..64.
ZEB_INLINE VectPairs do_pairs_mpy(VectPairs taps, VectPairs w) {
  return {_mm256_maddubs_epi16(taps.lo, w.lo), _mm256_maddubs_epi16(taps.hi, w.hi)};
}

// Sums modulo 2^16.
ZEB_INLINE VectPairs vadd16(VectPairs a, VectPairs b) {
  return {_mm256_add_epi16(a.lo, b.lo), _mm256_add_epi16(a.hi, b.hi)};
}

ZEB_INLINE VectPairs do_paired_mpy(__m256i v0, __m256i v1, VectPairs w) {
  return do_pairs_mpy(vinterleave_pairs(v0, v1), w);
}

ZEB_INLINE VectPairs do_paired_mpyacc(VectPairs acc, __m256i v0, __m256i v1, VectPairs w) {
  return vadd16(acc, do_paired_mpy(v0, v1, w));
}

// (s + 32) >> 6 as bytes, for sums in 0..16320.
ZEB_INLINE __m256i round_shift6(VectPairs s) {
  const __m256i half = _mm256_set1_epi16(32);
  return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(s.lo, half), 6),
                             _mm256_srli_epi16(_mm256_add_epi16(s.hi, half), 6));
}

// From s = -T modulo 2^16, with -16 * 255 <= T <= 144 * 255: clamp((T + 64) >> 7,
// 0, 255). -16384 - s is T - 16384, which fits in 16 bits; adding 16384 back
// saturates the few sums above 32767, which round to 255 either way.
ZEB_INLINE __m256i negate_round_sat(VectPairs s) {
  const __m256i bias = _mm256_set1_epi16(16384);
  const __m256i nbias = _mm256_set1_epi16(-16384);
  const __m256i round = _mm256_set1_epi16(64);
  auto one = [&](__m256i v) {
    const __m256i t = _mm256_adds_epi16(_mm256_sub_epi16(nbias, v), bias);
    return _mm256_srai_epi16(_mm256_adds_epi16(t, round), 7);
  };
  return _mm256_packus_epi16(one(s.lo), one(s.hi));
}

}  // namespace zeb_scaler
