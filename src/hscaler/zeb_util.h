#pragma once

// The 128-byte vector unit the kernels are written for: whole-vector loads and
// stores at 128-byte boundaries, byte alignments of vector pairs, lane
// selection and replication. The vector types are GCC vector extensions, which
// the compiler lowers to the host's SIMD registers (four AVX2 registers per
// vector on x86-64-v3); operations whose lowering would be scalar are written
// here on top of memory or intrinsics instead.

#include <cstdint>
#include <cstring>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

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

// Lane i holds i, as a table (a computed constant would be rebuilt per use).
alignas(NVEC) inline constexpr uint8_t lane_index_table[NVEC] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
    57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

// Lanes below n from a, the others from b (0 <= n <= 128). Lane i - n, as a
// byte, has its top bit set exactly when i < n.
ZEB_INLINE Vect1024 vselect_below(Vect1024 a, Vect1024 b, int n) {
  const Vect1024 key = vload(lane_index_table) - static_cast<uint8_t>(n);
#if defined(__AVX2__)
  alignas(32) __m256i pa[4], pb[4], pk[4];
  std::memcpy(pa, &a, NVEC);
  std::memcpy(pb, &b, NVEC);
  std::memcpy(pk, &key, NVEC);
  for (int k = 0; k < 4; ++k) pa[k] = _mm256_blendv_epi8(pb[k], pa[k], pk[k]);
  Vect1024 r;
  std::memcpy(&r, pa, NVEC);
  return r;
#else
  const Vect1024 mask = (key >> 7) * static_cast<uint8_t>(0xFF);
  return (a & mask) | (b & ~mask);
#endif
}

#if defined(__AVX2__)
namespace detail {

// Bytes [r, r + 32) of the 64-byte sequence lo || hi, for a runtime r in 0..32,
// without going through memory: a lane-wise byte alignment built from two
// shuffles whose masks come from sliding windows over small tables.
ZEB_INLINE __m256i align32(__m256i lo, __m256i hi, int r) {
  alignas(32) static const uint8_t from_lo[32] = {
      0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
      0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  alignas(32) static const uint8_t from_hi[32] = {
      0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
      0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};
  const __m256i mid = _mm256_permute2x128_si256(lo, hi, 0x21);
  const bool upper = r >= 16;
  const __m256i a = upper ? mid : lo;
  const __m256i b = upper ? hi : mid;
  const int k = r & 15;
  const __m256i m_a = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_lo + k)));
  const __m256i m_b = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_hi + k)));
  const __m256i out = _mm256_or_si256(_mm256_shuffle_epi8(a, m_a), _mm256_shuffle_epi8(b, m_b));
  return r == 32 ? hi : out;
}

}  // namespace detail

// The 128 bytes starting at byte 128 - e of the sequence prev || cur
// (0 <= e <= 128): out[i] = cur[i - e] for i >= e, prev[128 + i - e] below.
ZEB_INLINE Vect1024 valign(Vect1024 prev, Vect1024 cur, int e) {
  alignas(32) __m256i seq[9];
  std::memcpy(seq, &prev, NVEC);
  std::memcpy(seq + 4, &cur, NVEC);
  seq[8] = _mm256_setzero_si256();
  const int s = NVEC - e;
  const int q = s >> 5;
  const int r = s & 31;
  alignas(32) __m256i out[4];
  for (int k = 0; k < 4; ++k) out[k] = detail::align32(seq[q + k], seq[q + k + 1], r);
  Vect1024 v;
  std::memcpy(&v, out, NVEC);
  return v;
}
#else
// The 128 bytes starting at byte 128 - e of the sequence prev || cur
// (0 <= e <= 128): out[i] = cur[i - e] for i >= e, prev[128 + i - e] below.
ZEB_INLINE Vect1024 valign(Vect1024 prev, Vect1024 cur, int e) {
  alignas(NVEC) uint8_t seq[2 * NVEC];
  vstore(seq, prev);
  vstore(seq + NVEC, cur);
  return vload_unaligned(seq + NVEC - e);
}
#endif

// Every lane a copy of lane n.
ZEB_INLINE Vect1024 vsplat_lane(Vect1024 v, int n) { return vsplat(v[n]); }

// Every byte pair a copy of the pair holding lane n.
ZEB_INLINE Vect1024 vsplat_pair(Vect1024 v, int n) {
  const int k = n & ~1;
  return vsplat16(static_cast<uint16_t>(v[k] | (v[k + 1] << 8)));
}

}  // namespace zeb_scaler
