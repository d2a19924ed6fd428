#pragma once

// The 128-byte vector unit the kernels are written for: whole-vector loads and
// stores at 128-byte boundaries, byte alignments of vector pairs, lane
// selection and replication. The vector types are GCC vector extensions, which
// the compiler lowers to the host's SIMD registers (four AVX2 registers per
// vector on x86-64-v3); operations whose lowering would be scalar are written
// here on top of memory or intrinsics instead.

#include <cstdint>
#include <cstring>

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

}  // namespace zeb_scaler
