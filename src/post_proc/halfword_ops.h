#pragma once

// 16-bit lane primitives of the pieces (plane_vector_ops.h): the high half
// of unsigned products, widening of bytes and saturating narrowing of an
// even and an odd lane set into one piece of bytes. The plain lane forms
// lower well on every target but these.

#include "post_proc/plane_vector_ops.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace Lumora {
LUMORA_KERNELS_BEGIN

typedef int16_t VectSH256 __attribute__((vector_size(32)));
typedef uint32_t VectW512 __attribute__((vector_size(64)));

// (a * b) >> 16 per unsigned 16-bit lane.
#if defined(__AVX2__)
ZEB_INLINE VectH256 pmulhi_u16(VectH256 a, VectH256 b) {
  return reinterpret_cast<VectH256>(
      _mm256_mulhi_epu16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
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
  const __m256i order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0,
                                         8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return reinterpret_cast<Vect256>(_mm256_shuffle_epi8(packed, order));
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
