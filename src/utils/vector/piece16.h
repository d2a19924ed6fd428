#pragma once

// 16-bit lane primitives of the pieces (piece.h): the high half
// of unsigned products, widening of bytes and saturating narrowing of an
// even and an odd lane set into one piece of bytes. The plain lane forms
// lower well on every target but these.

#include "utils/vector/piece.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

// (a * b) >> 16 per unsigned 16-bit lane.
#if defined(__AVX2__)
ZEB_INLINE VectH256 pmulhi_u16(VectH256 a, VectH256 b) {
  return reinterpret_cast<VectH256>(
      _mm256_mulhi_epu16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
#elif defined(LUMORA_NEON)
// Widening products of eight lanes at a time; their high halves.
ZEB_INLINE VectH256 pmulhi_u16(VectH256 a, VectH256 b) {
  auto half = [](Vect128 x, Vect128 y) {
    const uint16x8_t p = vreinterpretq_u16_u8(x), q = vreinterpretq_u16_u8(y);
    const uint32x4_t lo = vmull_u16(vget_low_u16(p), vget_low_u16(q));
    const uint32x4_t hi = vmull_high_u16(p, q);
    return vreinterpretq_u8_u16(vuzp2q_u16(vreinterpretq_u16_u32(lo), vreinterpretq_u16_u32(hi)));
  };
  const PieceLanes x = lanes_of(reinterpret_cast<Vect256>(a));
  const PieceLanes y = lanes_of(reinterpret_cast<Vect256>(b));
  return reinterpret_cast<VectH256>(piece_of({half(x.lo, y.lo), half(x.hi, y.hi)}));
}
#else
ZEB_INLINE VectH256 pmulhi_u16(VectH256 a, VectH256 b) {
  const VectW512 p = __builtin_convertvector(a, VectW512) * __builtin_convertvector(b, VectW512);
  return __builtin_convertvector(p >> 16, VectH256);
}
#endif

// Lane k holds byte k of v times 256.
ZEB_INLINE VectH256 widen_to_high_bytes(Vect128 v) {
  return __builtin_convertvector(v, VectH256) << 8;
}

// Byte 2k is even[k] and byte 2k + 1 is odd[k], each clamped to 0..255.
#if defined(__AVX2__)
ZEB_INLINE Vect256 pack_even_odd_sat(VectSH256 even, VectSH256 odd) {
  // The pack leaves eight even then eight odd bytes in each 16-byte lane.
  const __m256i packed =
      _mm256_packus_epi16(reinterpret_cast<__m256i>(even), reinterpret_cast<__m256i>(odd));
  const __m256i order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8,
                                         1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return reinterpret_cast<Vect256>(_mm256_shuffle_epi8(packed, order));
}
#elif defined(LUMORA_NEON)
ZEB_INLINE Vect256 pack_even_odd_sat(VectSH256 even, VectSH256 odd) {
  // Eight even then eight odd saturated bytes per 16-byte lane, interleaved
  // by one table lookup.
  static constexpr uint8_t order_bytes[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
  const uint8x16_t order = vld1q_u8(order_bytes);
  auto half = [&order](Vect128 e, Vect128 o) {
    const uint8x16_t packed =
        vqmovun_high_s16(vqmovun_s16(vreinterpretq_s16_u8(e)), vreinterpretq_s16_u8(o));
    return vqtbl1q_u8(packed, order);
  };
  const PieceLanes e = lanes_of(reinterpret_cast<Vect256>(even));
  const PieceLanes o = lanes_of(reinterpret_cast<Vect256>(odd));
  return piece_of({half(e.lo, o.lo), half(e.hi, o.hi)});
}
#else
ZEB_INLINE VectH256 clamp_to_byte(VectSH256 x) {
  const VectSH256 zero{};
  const VectSH256 top = zero + 255;
  x = x < zero ? zero : x;
  return reinterpret_cast<VectH256>(x > top ? top : x);
}
ZEB_INLINE Vect256 pack_even_odd_sat(VectSH256 even, VectSH256 odd) {
  return reinterpret_cast<Vect256>(clamp_to_byte(even) | (clamp_to_byte(odd) << 8));
}
#endif

LUMORA_KERNELS_END
}  // namespace Lumora
