#pragma once

// The 128-byte vector unit the kernels are written for: whole-vector loads and
// stores at 128-byte boundaries, byte alignments of vector pairs, lane
// selection and replication, constant lane shifts, deals and interleaves. The
// vector types are GCC vector extensions, which the compiler lowers to the
// host's SIMD registers (four AVX2 registers per vector on x86-64-v3, eight
// NEON registers on aarch64); operations whose lowering would be scalar are
// written here on top of memory or intrinsics instead.

#include <cstdint>
#include <cstring>

#include "utils/vector/isa.h"
#include "utils/vector/types.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

ZEB_INLINE Vect1024 vsplat(uint8_t x) { return Vect1024{} + x; }

// Every byte pair holds the 16-bit value x (low byte first).
ZEB_INLINE Vect1024 vsplat16(uint16_t x) { return reinterpret_cast<Vect1024>(VectH1024{} + x); }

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

// A vector as its machine registers. Whole-register loads and stores: the
// compiler keeps a 128-byte vector in memory, so these are plain moves.
#ifdef __AVX2__
struct vregs4 {
  __m256i r[4];
};
ZEB_INLINE vregs4 to_regs(const Vect1024& v) {
  const auto* p = reinterpret_cast<const __m256i*>(&v);
  return {{_mm256_load_si256(p), _mm256_load_si256(p + 1), _mm256_load_si256(p + 2),
           _mm256_load_si256(p + 3)}};
}
ZEB_INLINE Vect1024 from_regs(const vregs4& s) {
  Vect1024 v;
  auto* p = reinterpret_cast<__m256i*>(&v);
  for (int j = 0; j < 4; ++j) _mm256_store_si256(p + j, s.r[j]);
  return v;
}
#elif defined(LUMORA_NEON)
struct vregs8 {
  uint8x16_t r[8];
};
ZEB_INLINE vregs8 to_regs(const Vect1024& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  vregs8 s;
  for (int j = 0; j < 8; ++j) s.r[j] = vld1q_u8(p + 16 * j);
  return s;
}
ZEB_INLINE Vect1024 from_regs(const vregs8& s) {
  Vect1024 v;
  auto* p = reinterpret_cast<uint8_t*>(&v);
  for (int j = 0; j < 8; ++j) vst1q_u8(p + 16 * j, s.r[j]);
  return v;
}
#endif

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
#elif defined(LUMORA_NEON)
  const vregs8 ra = to_regs(a), rb = to_regs(b), rk = to_regs(key);
  vregs8 o;
  for (int k = 0; k < 8; ++k)
    o.r[k] = vbslq_u8(vcltzq_s8(vreinterpretq_s8_u8(rk.r[k])), ra.r[k], rb.r[k]);
  return from_regs(o);
#else
  const Vect1024 mask = (key >> 7) * static_cast<uint8_t>(0xFF);
  return (a & mask) | (b & ~mask);
#endif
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

// ---- Lane movements and averages of the shrink kernels ----
//
// Constant lane shifts, even/odd deals and interleaves of 128-byte vectors.
// With AVX2 or NEON they are written with intrinsics on the vector's
// registers (the generic lowering of such permutations is scalar); without
// either, through memory.

// Byte averages, exact without widening: floor((a + b) / 2) and
// floor((a + b + 1) / 2).
#if defined(LUMORA_NEON)
ZEB_INLINE Vect1024 vavg_floor(Vect1024 a, Vect1024 b) {
  const vregs8 ra = to_regs(a), rb = to_regs(b);
  vregs8 o;
  for (int k = 0; k < 8; ++k) o.r[k] = vhaddq_u8(ra.r[k], rb.r[k]);
  return from_regs(o);
}
ZEB_INLINE Vect1024 vavg_round(Vect1024 a, Vect1024 b) {
  const vregs8 ra = to_regs(a), rb = to_regs(b);
  vregs8 o;
  for (int k = 0; k < 8; ++k) o.r[k] = vrhaddq_u8(ra.r[k], rb.r[k]);
  return from_regs(o);
}
#else
ZEB_INLINE Vect1024 vavg_floor(Vect1024 a, Vect1024 b) { return (a & b) + ((a ^ b) >> 1); }
ZEB_INLINE Vect1024 vavg_round(Vect1024 a, Vect1024 b) { return (a | b) - ((a ^ b) >> 1); }
#endif

// valign with a constant 0 < E < 16: out[i] = cur[i - E], prev[128 + i - E]
// for i < E.
template <int E>
ZEB_INLINE Vect1024 valign_c(Vect1024 prev, Vect1024 cur) {
  static_assert(E > 0 && E < 16);
#ifdef __AVX2__
  const vregs4 p = to_regs(prev);
  const vregs4 c = to_regs(cur);
  vregs4 o;
  for (int j = 0; j < 4; ++j) {
    const __m256i before = j == 0 ? p.r[3] : c.r[j - 1];
    o.r[j] = _mm256_alignr_epi8(c.r[j], _mm256_permute2x128_si256(before, c.r[j], 0x21), 16 - E);
  }
  return from_regs(o);
#elif defined(LUMORA_NEON)
  const vregs8 p = to_regs(prev);
  const vregs8 c = to_regs(cur);
  vregs8 o;
  for (int j = 0; j < 8; ++j) o.r[j] = vextq_u8(j == 0 ? p.r[7] : c.r[j - 1], c.r[j], 16 - E);
  return from_regs(o);
#else
  return valign(prev, cur, E);
#endif
}

// Splits the 256 bytes a || b into elements of E bytes (E = 1 or 2): even
// receives elements 0, 2, 4, ... and odd elements 1, 3, 5, ..., in order.
template <int E>
ZEB_INLINE void vdeal(Vect1024 a, Vect1024 b, Vect1024& even, Vect1024& odd) {
  static_assert(E == 1 || E == 2);
#ifdef __AVX2__
  const __m256i sel = E == 1
                          ? _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                             0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15)
                          : _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                             0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  const vregs4 ra = to_regs(a);
  const vregs4 rb = to_regs(b);
  __m256i t[8];
  for (int j = 0; j < 4; ++j) {
    // Per register: 16 even elements' bytes in the low half, odd in the high.
    t[j] = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(ra.r[j], sel), 0xD8);
    t[j + 4] = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(rb.r[j], sel), 0xD8);
  }
  vregs4 e;
  vregs4 o;
  for (int j = 0; j < 4; ++j) {
    e.r[j] = _mm256_permute2x128_si256(t[2 * j], t[2 * j + 1], 0x20);
    o.r[j] = _mm256_permute2x128_si256(t[2 * j], t[2 * j + 1], 0x31);
  }
  even = from_regs(e);
  odd = from_regs(o);
#elif defined(LUMORA_NEON)
  const vregs8 ra = to_regs(a);
  const vregs8 rb = to_regs(b);
  vregs8 e;
  vregs8 o;
  for (int k = 0; k < 8; ++k) {
    const uint8x16_t x = k < 4 ? ra.r[2 * k] : rb.r[2 * k - 8];
    const uint8x16_t y = k < 4 ? ra.r[2 * k + 1] : rb.r[2 * k - 7];
    if constexpr (E == 1) {
      e.r[k] = vuzp1q_u8(x, y);
      o.r[k] = vuzp2q_u8(x, y);
    } else {
      e.r[k] = vreinterpretq_u8_u16(vuzp1q_u16(vreinterpretq_u16_u8(x), vreinterpretq_u16_u8(y)));
      o.r[k] = vreinterpretq_u8_u16(vuzp2q_u16(vreinterpretq_u16_u8(x), vreinterpretq_u16_u8(y)));
    }
  }
  even = from_regs(e);
  odd = from_regs(o);
#else
  alignas(NVEC) uint8_t in[2 * NVEC];
  alignas(NVEC) uint8_t ev[NVEC];
  alignas(NVEC) uint8_t od[NVEC];
  vstore(in, a);
  vstore(in + NVEC, b);
  for (int i = 0; i < NVEC / E; ++i)
    for (int k = 0; k < E; ++k) {
      ev[E * i + k] = in[2 * E * i + k];
      od[E * i + k] = in[2 * E * i + E + k];
    }
  even = vload(ev);
  odd = vload(od);
#endif
}

// The inverse of vdeal<1>: lo || hi = a[0], b[0], a[1], b[1], ...
ZEB_INLINE void vinterleave(Vect1024 a, Vect1024 b, Vect1024& lo, Vect1024& hi) {
#ifdef __AVX2__
  const vregs4 ra = to_regs(a);
  const vregs4 rb = to_regs(b);
  __m256i t[8];
  for (int j = 0; j < 4; ++j) {
    const __m256i l = _mm256_unpacklo_epi8(ra.r[j], rb.r[j]);
    const __m256i h = _mm256_unpackhi_epi8(ra.r[j], rb.r[j]);
    t[2 * j] = _mm256_permute2x128_si256(l, h, 0x20);
    t[2 * j + 1] = _mm256_permute2x128_si256(l, h, 0x31);
  }
  vregs4 l;
  vregs4 h;
  for (int j = 0; j < 4; ++j) {
    l.r[j] = t[j];
    h.r[j] = t[j + 4];
  }
  lo = from_regs(l);
  hi = from_regs(h);
#elif defined(LUMORA_NEON)
  const vregs8 ra = to_regs(a);
  const vregs8 rb = to_regs(b);
  vregs8 l;
  vregs8 h;
  for (int k = 0; k < 8; ++k) {
    vregs8& dst = k < 4 ? l : h;
    dst.r[2 * (k & 3)] = vzip1q_u8(ra.r[k], rb.r[k]);
    dst.r[2 * (k & 3) + 1] = vzip2q_u8(ra.r[k], rb.r[k]);
  }
  lo = from_regs(l);
  hi = from_regs(h);
#else
  alignas(NVEC) uint8_t out[2 * NVEC];
  for (int i = 0; i < NVEC; ++i) {
    out[2 * i] = a[i];
    out[2 * i + 1] = b[i];
  }
  lo = vload(out);
  hi = vload(out + NVEC);
#endif
}

// Byte selection within each 16-byte group: out[i] = v[16 * (i / 16) + sel[i]]
// (0 <= sel[i] < 16).
ZEB_INLINE Vect1024 vshuffle_in16(Vect1024 v, Vect1024 sel) {
#ifdef __AVX2__
  const vregs4 rv = to_regs(v);
  const vregs4 rs = to_regs(sel);
  vregs4 o;
  for (int j = 0; j < 4; ++j) o.r[j] = _mm256_shuffle_epi8(rv.r[j], rs.r[j]);
  return from_regs(o);
#elif defined(LUMORA_NEON)
  const vregs8 rv = to_regs(v);
  const vregs8 rs = to_regs(sel);
  vregs8 o;
  for (int j = 0; j < 8; ++j) o.r[j] = vqtbl1q_u8(rv.r[j], vandq_u8(rs.r[j], vdupq_n_u8(15)));
  return from_regs(o);
#else
  Vect1024 o;
  for (int i = 0; i < NVEC; ++i) o[i] = v[(i & ~15) + (sel[i] & 15)];
  return o;
#endif
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
