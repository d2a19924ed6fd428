#pragma once

// The 128-byte vector unit the kernels are written for: whole-vector loads and
// stores at 128-byte boundaries, byte alignments of vector pairs, lane
// selection and replication. The vector types are GCC vector extensions, which
// the compiler lowers to the host's SIMD registers (four AVX2 registers per
// vector on x86-64-v3, eight NEON registers on aarch64); operations whose
// lowering would be scalar are written here on top of memory or intrinsics
// instead.

#include <cstdint>
#include <cstring>

#include "utils/kernel_variant.h"  // LUMORA_NEON
#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(LUMORA_NEON)
#include <arm_neon.h>
#endif

#include "hscaler/zeb_hscaler.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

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
  for (int k = 0; k < 8; ++k) o.r[k] = vbslq_u8(vcltzq_s8(vreinterpretq_s8_u8(rk.r[k])), ra.r[k], rb.r[k]);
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
  const __m256i sel = E == 1 ? _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13,
                                                15, 0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11,
                                                13, 15)
                             : _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14,
                                                15, 0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11,
                                                14, 15);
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


// ---- 32-byte chunks for the zoom filters ----
// A row byte times a signed weight byte, pairs of taps summed in 16-bit
// lanes, in 32-byte chunks (one AVX2 register). The 32 positions of a chunk
// are split as the byte interleave splits them: `lo` holds positions 0-7 and
// 16-23, `hi` positions 8-15 and 24-31, either as byte pairs (two taps, or two
// weights) or as 16-bit values. Without AVX2 the same operations are loops.

typedef uint8_t VChunk __attribute__((vector_size(32)));
typedef int16_t VChunkS16 __attribute__((vector_size(32)));
typedef uint16_t VChunkU16 __attribute__((vector_size(32)));

struct VectPairs {
  VChunk lo;
  VChunk hi;
};

ZEB_INLINE VChunk vchunk_load(const uint8_t* p) {
  return *reinterpret_cast<const VChunk*>(__builtin_assume_aligned(p, 32));
}
ZEB_INLINE void vchunk_store(uint8_t* p, VChunk v) {
  *reinterpret_cast<VChunk*>(__builtin_assume_aligned(p, 32)) = v;
}

#if defined(LUMORA_NEON)
// A chunk as its two NEON registers, and back.
struct ChunkRegs {
  uint8x16_t lo, hi;
};
ZEB_INLINE ChunkRegs regs_of(VChunk v) {
  ChunkRegs r;
  __builtin_memcpy(&r, &v, sizeof r);
  return r;
}
ZEB_INLINE VChunk chunk_of(uint8x16_t lo, uint8x16_t hi) {
  // Register by register: a copy of the whole pair would go through the stack.
  VChunk v;
  __builtin_memcpy(&v, &lo, sizeof lo);
  __builtin_memcpy(reinterpret_cast<uint8_t*>(&v) + sizeof lo, &hi, sizeof hi);
  return v;
}
ZEB_INLINE uint16x8_t u16(uint8x16_t v) { return vreinterpretq_u16_u8(v); }
ZEB_INLINE int16x8_t s16(uint8x16_t v) { return vreinterpretq_s16_u8(v); }
ZEB_INLINE uint8x16_t u8(int16x8_t v) { return vreinterpretq_u8_s16(v); }
ZEB_INLINE uint8x16_t u8(uint16x8_t v) { return vreinterpretq_u8_u16(v); }
#endif

// 16 bytes from lo into the low half, 16 bytes from hi into the high half
// (any addresses).
ZEB_INLINE VChunk vchunk_load_halves(const uint8_t* lo, const uint8_t* hi) {
#if defined(__AVX2__)
  return reinterpret_cast<VChunk>(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(hi),
                                                      reinterpret_cast<const __m128i*>(lo)));
#elif defined(LUMORA_NEON)
  return chunk_of(vld1q_u8(lo), vld1q_u8(hi));
#else
  VChunk v;
  std::memcpy(&v, lo, 16);
  std::memcpy(reinterpret_cast<uint8_t*>(&v) + 16, hi, 16);
  return v;
#endif
}

// Within each 16-byte half: out[i] = src[idx[i] & 15], or 0 where idx[i] has
// its top bit set.
ZEB_INLINE VChunk vshuffle_halves(VChunk src, VChunk idx) {
#if defined(__AVX2__)
  return reinterpret_cast<VChunk>(
      _mm256_shuffle_epi8(reinterpret_cast<__m256i>(src), reinterpret_cast<__m256i>(idx)));
#elif defined(LUMORA_NEON)
  // The table lookup gives 0 for any index from 16 on: bits 4 to 6 cleared,
  // so that only the top bit zeroes a lane.
  const ChunkRegs s = regs_of(src), i = regs_of(idx);
  const uint8x16_t keep = vdupq_n_u8(0x8F);
  return chunk_of(vqtbl1q_u8(s.lo, vandq_u8(i.lo, keep)), vqtbl1q_u8(s.hi, vandq_u8(i.hi, keep)));
#else
  VChunk out;
  for (int i = 0; i < 32; ++i) out[i] = (idx[i] & 0x80) ? 0 : src[(i & 16) + (idx[i] & 15)];
  return out;
#endif
}

// (v0[i], v1[i]) per position i.
ZEB_INLINE VectPairs vinterleave_pairs(VChunk v0, VChunk v1) {
#if defined(__AVX2__)
  const auto a = reinterpret_cast<__m256i>(v0);
  const auto b = reinterpret_cast<__m256i>(v1);
  return {reinterpret_cast<VChunk>(_mm256_unpacklo_epi8(a, b)),
          reinterpret_cast<VChunk>(_mm256_unpackhi_epi8(a, b))};
#elif defined(LUMORA_NEON)
  const ChunkRegs a = regs_of(v0), b = regs_of(v1);
  return {chunk_of(vzip1q_u8(a.lo, b.lo), vzip1q_u8(a.hi, b.hi)),
          chunk_of(vzip2q_u8(a.lo, b.lo), vzip2q_u8(a.hi, b.hi))};
#else
  VectPairs p;
  for (int h = 0; h < 32; h += 16)
    for (int i = 0; i < 8; ++i) {
      p.lo[h + 2 * i] = v0[h + i];
      p.lo[h + 2 * i + 1] = v1[h + i];
      p.hi[h + 2 * i] = v0[h + 8 + i];
      p.hi[h + 2 * i + 1] = v1[h + 8 + i];
    }
  return p;
#endif
}

// The same weight pair (low byte w0, high byte w1) at every position.
ZEB_INLINE VectPairs vsplat_pair_weights(uint16_t w01) {
  const auto w = reinterpret_cast<VChunk>(VChunkU16{} + w01);
  return {w, w};
}

namespace detail {

#if !defined(__AVX2__) && !defined(LUMORA_NEON)
ZEB_INLINE int16_t sat16(int v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
ZEB_INLINE uint8_t satu8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
#endif

// Unsigned bytes of a times signed bytes of w, adjacent products summed,
// saturated to 16 bits.
ZEB_INLINE VChunk maddubs(VChunk a, VChunk w) {
#if defined(__AVX2__)
  return reinterpret_cast<VChunk>(
      _mm256_maddubs_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(w)));
#elif defined(LUMORA_NEON)
  // Even and odd bytes in 16-bit lanes (the weights sign-extended); each
  // product fits in 16 bits, only their sum saturates.
  auto half = [](uint8x16_t x, uint8x16_t y) {
    const int16x8_t xe = s16(vandq_u8(x, vreinterpretq_u8_u16(vdupq_n_u16(0xFF))));
    const int16x8_t xo = s16(u8(vshrq_n_u16(u16(x), 8)));
    const int16x8_t ye = vshrq_n_s16(vshlq_n_s16(s16(y), 8), 8);
    const int16x8_t yo = vshrq_n_s16(s16(y), 8);
    return u8(vqaddq_s16(vmulq_s16(xe, ye), vmulq_s16(xo, yo)));
  };
  const ChunkRegs x = regs_of(a), y = regs_of(w);
  return chunk_of(half(x.lo, y.lo), half(x.hi, y.hi));
#else
  VChunkS16 r;
  for (int k = 0; k < 16; ++k)
    r[k] = sat16(a[2 * k] * static_cast<int8_t>(w[2 * k]) +
                 a[2 * k + 1] * static_cast<int8_t>(w[2 * k + 1]));
  return reinterpret_cast<VChunk>(r);
#endif
}

// Signed 16-bit sum, saturated.
ZEB_INLINE VChunkS16 adds16(VChunkS16 a, VChunkS16 b) {
#if defined(__AVX2__)
  return reinterpret_cast<VChunkS16>(
      _mm256_adds_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
#elif defined(LUMORA_NEON)
  const ChunkRegs x = regs_of(reinterpret_cast<VChunk>(a)), y = regs_of(reinterpret_cast<VChunk>(b));
  return reinterpret_cast<VChunkS16>(
      chunk_of(u8(vqaddq_s16(s16(x.lo), s16(y.lo))), u8(vqaddq_s16(s16(x.hi), s16(y.hi)))));
#else
  VChunkS16 r;
  for (int k = 0; k < 16; ++k) r[k] = sat16(a[k] + b[k]);
  return r;
#endif
}

// Signed 16-bit values to bytes saturated to 0..255, back in position order.
ZEB_INLINE VChunk packus16(VChunkS16 lo, VChunkS16 hi) {
#if defined(__AVX2__)
  return reinterpret_cast<VChunk>(
      _mm256_packus_epi16(reinterpret_cast<__m256i>(lo), reinterpret_cast<__m256i>(hi)));
#elif defined(LUMORA_NEON)
  // Per 16-byte half, as the AVX2 pack orders its 128-bit lanes.
  const ChunkRegs l = regs_of(reinterpret_cast<VChunk>(lo)), h = regs_of(reinterpret_cast<VChunk>(hi));
  return chunk_of(vqmovun_high_s16(vqmovun_s16(s16(l.lo)), s16(h.lo)),
                  vqmovun_high_s16(vqmovun_s16(s16(l.hi)), s16(h.hi)));
#else
  VChunk r;
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 8; ++i) {
      r[16 * h + i] = satu8(lo[8 * h + i]);
      r[16 * h + 8 + i] = satu8(hi[8 * h + i]);
    }
  return r;
#endif
}

}  // namespace detail

// tap0 * w0 + tap1 * w1 per position. Each sum must fit in 16 bits signed,
// which holds when one weight of the pair is at most 0 and the other at most
// 128 in magnitude, or both lie in 0..64.
ZEB_INLINE VectPairs do_pairs_mpy(VectPairs taps, VectPairs w) {
  return {detail::maddubs(taps.lo, w.lo), detail::maddubs(taps.hi, w.hi)};
}

// Sums modulo 2^16.
ZEB_INLINE VectPairs vadd16(VectPairs a, VectPairs b) {
  auto add = [](VChunk x, VChunk y) {
    return reinterpret_cast<VChunk>(reinterpret_cast<VChunkU16>(x) +
                                    reinterpret_cast<VChunkU16>(y));
  };
  return {add(a.lo, b.lo), add(a.hi, b.hi)};
}

ZEB_INLINE VectPairs do_paired_mpy(VChunk v0, VChunk v1, VectPairs w) {
  return do_pairs_mpy(vinterleave_pairs(v0, v1), w);
}

ZEB_INLINE VectPairs do_paired_mpyacc(VectPairs acc, VChunk v0, VChunk v1, VectPairs w) {
  return vadd16(acc, do_paired_mpy(v0, v1, w));
}

// (s + 32) >> 6 per 16-bit sum in 0..16320.
ZEB_INLINE VChunkS16 round_shift6_16(VChunk v) {
#if defined(__AVX2__)
  // The rounding high multiply by 2^9 is ((s >> 5) + 1) >> 1, the same
  // value in one instruction instead of two.
  return reinterpret_cast<VChunkS16>(
      _mm256_mulhrs_epi16(reinterpret_cast<__m256i>(v), _mm256_set1_epi16(1 << 9)));
#else
  return reinterpret_cast<VChunkS16>((reinterpret_cast<VChunkU16>(v) + 32) >> 6);
#endif
}

// (s + 32) >> 6 as bytes, for sums in 0..16320.
ZEB_INLINE VChunk round_shift6(VectPairs s) {
#if defined(LUMORA_NEON)
  // The rounding shift and the narrowing are one instruction.
  const ChunkRegs l = regs_of(s.lo), h = regs_of(s.hi);
  return chunk_of(vqrshrun_high_n_s16(vqrshrun_n_s16(s16(l.lo), 6), s16(h.lo), 6),
                  vqrshrun_high_n_s16(vqrshrun_n_s16(s16(l.hi), 6), s16(h.hi), 6));
#else
  return detail::packus16(round_shift6_16(s.lo), round_shift6_16(s.hi));
#endif
}

// From s = -T modulo 2^16, with -16 * 255 <= T <= 144 * 255: clamp((T + 64) >> 7,
// 0, 255). -16384 - s is T - 16384, which fits in 16 bits; adding 16384 back
// saturates the few sums above 32767, which round to 255 either way.
ZEB_INLINE VChunk negate_round_sat(VectPairs s) {
  auto one = [](VChunk v) {
    const VChunkU16 t_low = static_cast<uint16_t>(0xC000) - reinterpret_cast<VChunkU16>(v);
    const VChunkS16 t = detail::adds16(reinterpret_cast<VChunkS16>(t_low), VChunkS16{} + 16384);
    return detail::adds16(t, VChunkS16{} + 64) >> 7;
  };
  return detail::packus16(one(s.lo), one(s.hi));
}

// ---- 32-byte chunks for the shrink filters ----

// Bytes 32 - E .. 63 - E of before || cur, 0 < E < 16: cur moved up by E
// lanes, the E lanes below filled from the top of before.
template <int E>
ZEB_INLINE VChunk vchunk_align_c(VChunk before, VChunk cur) {
  static_assert(E > 0 && E < 16);
#ifdef __AVX2__
  const auto b = reinterpret_cast<__m256i>(before);
  const auto c = reinterpret_cast<__m256i>(cur);
  return reinterpret_cast<VChunk>(
      _mm256_alignr_epi8(c, _mm256_permute2x128_si256(b, c, 0x21), 16 - E));
#elif defined(LUMORA_NEON)
  const ChunkRegs b = regs_of(before), c = regs_of(cur);
  return chunk_of(vextq_u8(b.hi, c.lo, 16 - E), vextq_u8(c.lo, c.hi, 16 - E));
#else
  alignas(32) uint8_t seq[64];
  std::memcpy(seq, &before, 32);
  std::memcpy(seq + 32, &cur, 32);
  VChunk v;
  std::memcpy(&v, seq + 32 - E, 32);
  return v;
#endif
}

// (s + 64) >> 7 saturated to 255, in 16-bit lanes (modulo 2^16 like the sums).
ZEB_INLINE VChunkU16 vchunk_round_shift7(VChunkU16 s) {
  const VChunkU16 r = (s + 64) >> 7;
  const VChunkU16 top = VChunkU16{} + 255;
  return r > top ? top : r;
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
