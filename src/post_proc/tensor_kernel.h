#pragma once

// The tensor stage's element arithmetic on 16 samples at a time, written
// once on GCC vector values and the vector layer's float forms.

#include <cstdint>
#include <cstring>

#include "post_proc/tensor_job.h"
#include "utils/kernel_variant.h"
#include "utils/vector/byte_tables.h"
#include "utils/vector/float16x.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

// The tensor's element kinds: the samples themselves, or computed values.
enum class tensor_kind { samples, f32, f16, i8, u8 };

// y = ((x / 255) - m) / s, one float32 operation per step.
ZEB_INLINE F32x16 normalized(const uint8_t* p, float m, float s) {
  const F32x16 t = __builtin_convertvector(widened(p), F32x16) / 255.0f;
  return (t - m) / s;
}

// round_half_even(y / qscale), clamped to [lo, hi], plus the zero point.
// Clamping first keeps huge quotients out of the integers; as lo and hi are
// whole numbers, clamping and rounding commute.
ZEB_INLINE I32x16 quantized(F32x16 y, const tensor_job_t& j) {
  F32x16 v = clamped(y / j.qscale, j.lo, j.hi);
  // 1.5 x 2^23: the sum has a unit last place, so the addition rounds v
  // (|v| <= 2^22) to an integer, ties to even; the subtraction is exact.
  constexpr float round_magic = 12582912.0f;
  v = (v + round_magic) - round_magic;
  return __builtin_convertvector(v, I32x16) + j.zero_point;
}

// The 16 elements of tensor channel c for the 16 samples at p.
template <tensor_kind K>
ZEB_INLINE auto tensor_elements(const uint8_t* p, int c, const tensor_job_t& j) {
  if constexpr (K == tensor_kind::samples) {
    Vect128 x;
    std::memcpy(&x, p, sizeof x);
    return x;
  } else {
    const F32x16 y = normalized(p, j.mean[c], j.std[c]);
    if constexpr (K == tensor_kind::f32) return y;
    if constexpr (K == tensor_kind::f16) return half_bits(y);
    if constexpr (K == tensor_kind::i8) return low_bytes<I8x16>(quantized(y, j));
    if constexpr (K == tensor_kind::u8) return low_bytes<Vect128>(quantized(y, j));
  }
}

LUMORA_KERNELS_END
}  // namespace Lumora
