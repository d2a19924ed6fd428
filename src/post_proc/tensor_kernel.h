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

// A divisor and its reciprocal as the sum of two floats (the nearest
// float to 1 / d, and the nearest to what remains).
struct divisor {
  F32x16 d, inv_hi, inv_lo;
};

inline divisor divisor_of(float d) {
  const float hi = 1.0f / d;
  const float lo = static_cast<float>(1.0 / static_cast<double>(d) - static_cast<double>(hi));
  return {F32x16{} + d, F32x16{} + hi, F32x16{} + lo};
}

// The parameters of 16 consecutive elements, lane by lane: each lane's
// channel mean and std; the samples' scale (255) and the quantization step.
struct lane_params {
  F32x16 mean;
  divisor std, full_scale, qscale;
};

// a / d, rounded once: the division itself, or (Products) a x (1 / d) in
// two parts, one product and one fused multiply-add, whose error is far
// below the rounding's. The products give the quotient to the bit for
// almost every a and d; they are only used where all 256 samples were
// checked to give the divisions' elements.
template <bool Products>
ZEB_INLINE F32x16 quotient(F32x16 a, const divisor& d) {
  if constexpr (Products)
    return fused_multiply_add(a, d.inv_hi, a * d.inv_lo);
  else
    return a / d.d;
}

// y = ((x / 255) - m) / s, one float32 operation per step.
template <bool Products>
ZEB_INLINE F32x16 normalized(const uint8_t* p, const lane_params& q) {
  const F32x16 x = __builtin_convertvector(widened(p), F32x16);
  const F32x16 t = quotient<Products>(x, q.full_scale);
  return quotient<Products>(t - q.mean, q.std);
}

// round_half_even(y / qscale), clamped to [lo, hi], plus the zero point.
// Clamping first keeps huge quotients out of the integers; as lo and hi are
// whole numbers, clamping and rounding commute.
template <bool Products>
ZEB_INLINE I32x16 quantized(F32x16 y, const lane_params& q, const tensor_job_t& j) {
  F32x16 v = clamped(quotient<Products>(y, q.qscale), j.lo, j.hi);
  // 1.5 x 2^23: the sum has a unit last place, so the addition rounds v
  // (|v| <= 2^22) to an integer, ties to even; the subtraction is exact.
  constexpr float round_magic = 12582912.0f;
  v = (v + round_magic) - round_magic;
  return __builtin_convertvector(v, I32x16) + j.zero_point;
}

// The 16 elements of the 16 samples at p.
template <tensor_kind K, bool Products = false>
ZEB_INLINE auto tensor_elements(const uint8_t* p, const lane_params& q, const tensor_job_t& j) {
  if constexpr (K == tensor_kind::samples) {
    Vect128 x;
    std::memcpy(&x, p, sizeof x);
    return x;
  } else {
    const F32x16 y = normalized<Products>(p, q);
    if constexpr (K == tensor_kind::f32) return y;
    if constexpr (K == tensor_kind::f16) return half_bits(y);
    if constexpr (K == tensor_kind::i8) return low_bytes<I8x16>(quantized<Products>(y, q, j));
    if constexpr (K == tensor_kind::u8) return low_bytes<Vect128>(quantized<Products>(y, q, j));
  }
}

LUMORA_KERNELS_END
}  // namespace Lumora
