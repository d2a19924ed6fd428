#pragma once

// The widest byte register of the kernel set as one value: 64 bytes with
// AVX-512, 32 bytes elsewhere (one AVX2 register, or a 32-byte vector the
// baseline handles in halves). Kernels written on these operations take
// the register width of whichever set compiles them.

#include <cstdint>
#include <cstring>

#include "utils/vector/vect256.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

#if defined(__AVX512VBMI__)
// The intrinsics' own type: GCC moves values converted from a generic
// 64-byte vector type through the stack.
typedef __m512i VReg;
#else
typedef Vect256 VReg;
typedef VectH256 VRegU16;
#endif
constexpr int REG = sizeof(VReg);

// Whether the unsigned-by-signed pair multiply-add is one instruction here
// (the baseline builds it from a loop, which only pays in small doses).
#if defined(__AVX2__)
constexpr bool REG_NATIVE_MADDUBS = true;
#else
constexpr bool REG_NATIVE_MADDUBS = false;
#endif

struct VRegPairs {
  VReg lo;
  VReg hi;
};

// Any address; every byte must be readable (or writable). The intrinsics
// keep the value in a register (a copied value ends up on the stack).
ZEB_INLINE VReg reg_loadu(const uint8_t* p) {
#if defined(__AVX512VBMI__)
  return _mm512_loadu_si512(p);
#elif defined(__AVX2__)
  return reinterpret_cast<VReg>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
#else
  VReg v;
  std::memcpy(&v, p, REG);
  return v;
#endif
}
ZEB_INLINE void reg_storeu(uint8_t* p, VReg v) {
#if defined(__AVX512VBMI__)
  _mm512_storeu_si512(p, v);
#elif defined(__AVX2__)
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), reinterpret_cast<__m256i>(v));
#else
  std::memcpy(p, &v, REG);
#endif
}

// Writes only the first n bytes (0 <= n <= REG).
ZEB_INLINE void reg_store_first(uint8_t* p, VReg v, int n) {
#if defined(__AVX512VBMI__)
  _mm512_mask_storeu_epi8(p, _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n)), v);
#else
  std::memcpy(p, &v, static_cast<size_t>(n));
#endif
}

// Every 16-bit lane x.
ZEB_INLINE VReg reg_splat16(uint16_t x) {
#if defined(__AVX512VBMI__)
  return _mm512_set1_epi16(static_cast<int16_t>(x));
#else
  return reinterpret_cast<VReg>(VRegU16{} + x);
#endif
}

// Sums modulo 2^16.
ZEB_INLINE VReg reg_add16(VReg a, VReg b) {
#if defined(__AVX512VBMI__)
  return _mm512_add_epi16(a, b);
#else
  return reinterpret_cast<VReg>(reinterpret_cast<VRegU16>(a) + reinterpret_cast<VRegU16>(b));
#endif
}

// (a[i], b[i]) byte pairs of the first (lo) and of the last (hi) eight
// positions of each 16-byte lane.
ZEB_INLINE VReg reg_interleave_lo(VReg a, VReg b) {
#if defined(__AVX512VBMI__)
  return reinterpret_cast<VReg>(_mm512_unpacklo_epi8(a, b));
#else
  return vinterleave_pairs(a, b).lo;
#endif
}
ZEB_INLINE VReg reg_interleave_hi(VReg a, VReg b) {
#if defined(__AVX512VBMI__)
  return reinterpret_cast<VReg>(_mm512_unpackhi_epi8(a, b));
#else
  return vinterleave_pairs(a, b).hi;
#endif
}

// Unsigned bytes of a times signed bytes of w, adjacent products summed into
// 16 bits (saturated; callers keep the sums in range).
ZEB_INLINE VReg reg_maddubs(VReg a, VReg w) {
#if defined(__AVX512VBMI__)
  return reinterpret_cast<VReg>(_mm512_maddubs_epi16(a, w));
#else
  return detail::maddubs(a, w);
#endif
}

// (s + 64) >> 7 per 16-bit sum s in 0..32767.
ZEB_INLINE VReg reg_round7(VReg s) {
#if defined(__AVX512VBMI__)
  // The rounding high multiply by 2^8 is exactly (s + 2^6) >> 7.
  return reinterpret_cast<VReg>(_mm512_mulhrs_epi16(s, _mm512_set1_epi16(1 << 8)));
#elif defined(__AVX2__)
  return reinterpret_cast<VReg>(
      _mm256_mulhrs_epi16(reinterpret_cast<__m256i>(s), _mm256_set1_epi16(1 << 8)));
#elif defined(LUMORA_NEON)
  const PieceLanes r = lanes_of(s);
  return piece_of({u8(vrshrq_n_u16(u16(r.lo), 7)), u8(vrshrq_n_u16(u16(r.hi), 7))});
#else
  return reinterpret_cast<VReg>((reinterpret_cast<VRegU16>(s) + 64) >> 7);
#endif
}

// 16-bit values 0..255 of the lo and hi halves of the interleaves back to
// bytes in position order.
ZEB_INLINE VReg reg_pack16(VRegPairs s) {
#if defined(__AVX512VBMI__)
  return reinterpret_cast<VReg>(_mm512_packus_epi16(s.lo, s.hi));
#else
  return detail::packus16(reinterpret_cast<VectSH256>(s.lo), reinterpret_cast<VectSH256>(s.hi));
#endif
}

// The 16-bit values 0..255 of a, then those of b, as bytes in order.
ZEB_INLINE VReg reg_pack16_in_order(VReg a, VReg b) {
#if defined(__AVX512VBMI__)
  alignas(64) static constexpr uint8_t even[64] = {
      0,  2,  4,   6,   8,   10,  12,  14,  16,  18,  20,  22,  24,  26,  28,  30,
      32, 34, 36,  38,  40,  42,  44,  46,  48,  50,  52,  54,  56,  58,  60,  62,
      64, 66, 68,  70,  72,  74,  76,  78,  80,  82,  84,  86,  88,  90,  92,  94,
      96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126};
  return _mm512_permutex2var_epi8(a, _mm512_load_si512(even), b);
#elif defined(__AVX2__)
  // The pack interleaves the 128-bit halves; the permute puts them in order.
  return reinterpret_cast<VReg>(_mm256_permute4x64_epi64(
      _mm256_packus_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)), 0xD8));
#elif defined(LUMORA_NEON)
  // The low byte of every 16-bit lane.
  const PieceLanes x = lanes_of(a), y = lanes_of(b);
  return piece_of({vuzp1q_u8(x.lo, x.hi), vuzp1q_u8(y.lo, y.hi)});
#else
  VReg r;
  const auto x = reinterpret_cast<VRegU16>(a);
  const auto y = reinterpret_cast<VRegU16>(b);
  for (int i = 0; i < REG / 2; ++i) {
    r[i] = static_cast<uint8_t>(x[i]);
    r[REG / 2 + i] = static_cast<uint8_t>(y[i]);
  }
  return r;
#endif
}

// Bytes E .. REG - 1 + E of cur || next (0 < E < 16).
template <int E>
ZEB_INLINE VReg reg_shift_down(VReg cur, VReg next) {
  static_assert(E > 0 && E < 16);
#if defined(__AVX512VBMI__)
  alignas(64) static constexpr auto index = [] {
    struct table {
      uint8_t b[64];
    } t{};
    for (int i = 0; i < 64; ++i) t.b[i] = static_cast<uint8_t>(i + E);
    return t;
  }();
  return _mm512_permutex2var_epi8(cur, _mm512_load_si512(index.b), next);
#elif defined(__AVX2__)
  const auto c = reinterpret_cast<__m256i>(cur);
  const auto n = reinterpret_cast<__m256i>(next);
  return reinterpret_cast<VReg>(_mm256_alignr_epi8(_mm256_permute2x128_si256(c, n, 0x21), c, E));
#elif defined(LUMORA_NEON)
  const PieceLanes c = lanes_of(cur), n = lanes_of(next);
  return piece_of({vextq_u8(c.lo, c.hi, E), vextq_u8(c.hi, n.lo, E)});
#else
  alignas(32) uint8_t seq[2 * REG];
  std::memcpy(seq, &cur, REG);
  std::memcpy(seq + REG, &next, REG);
  VReg v;
  std::memcpy(&v, seq + E, REG);
  return v;
#endif
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
