#pragma once

// The tensor stage's element arithmetic on 16 samples at a time, written
// once on GCC vector values; the float16 rounding is the one primitive each
// set has its own form of, all giving the same bits.

#include <cstdint>
#include <cstring>

#include "hscaler/zeb_util.h"
#include "post_proc/tensor_job.h"
#include "utils/kernel_variant.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef int8_t I8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef int32_t I32x16 __attribute__((vector_size(64)));
typedef uint32_t U32x16 __attribute__((vector_size(64)));
typedef float F32x16 __attribute__((vector_size(64)));

template <typename To, typename From>
ZEB_INLINE To bits_as(const From& v) {
  static_assert(sizeof(To) == sizeof(From));
  To r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

// y rounded to binary16, nearest even, as raw bits.
#if defined(__AVX512F__)

ZEB_INLINE U16x16 half_bits(F32x16 y) {
  // The zero-masked form: the plain one starts from an undefined register.
  return bits_as<U16x16>(_mm512_maskz_cvtps_ph(0xffff, bits_as<__m512>(y),
                                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

#elif defined(__F16C__)

ZEB_INLINE U16x16 half_bits(F32x16 y) {
  __m256 h[2];
  std::memcpy(h, &y, sizeof h);
  const __m128i lo = _mm256_cvtps_ph(h[0], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m128i hi = _mm256_cvtps_ph(h[1], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return bits_as<U16x16>(_mm256_set_m128i(hi, lo));
}

#elif defined(LUMORA_NEON)

// The conversion rounds as FPCR says: nearest even, subnormals kept, the
// process's default.
ZEB_INLINE U16x16 half_bits(F32x16 y) {
  float32x4_t q[4];
  std::memcpy(q, &y, sizeof q);
  const uint16x8_t lo = vreinterpretq_u16_f16(vcombine_f16(vcvt_f16_f32(q[0]), vcvt_f16_f32(q[1])));
  const uint16x8_t hi = vreinterpretq_u16_f16(vcombine_f16(vcvt_f16_f32(q[2]), vcvt_f16_f32(q[3])));
  const uint16x8_t both[2] = {lo, hi};
  return bits_as<U16x16>(both);
}

#else

ZEB_INLINE U16x16 half_bits(F32x16 y) {
  U32x16 f = bits_as<U32x16>(y);
  const U32x16 sign = f & 0x80000000u;
  f ^= sign;
  // Normal halves: the exponent rebiased, then 0xfff plus the lowest kept
  // bit added below it, which rounds to nearest with ties to even.
  const U32x16 normal = (f - 0x38000000u + 0xfffu + ((f >> 13) & 1u)) >> 13;
  // Subnormal halves: adding 0.5f leaves the value's bits on the half
  // subnormal grid (2^-24), rounded by the float addition itself.
  const U32x16 subnormal = bits_as<U32x16>(bits_as<F32x16>(f) + 0.5f) - 0x3f000000u;
  const U32x16 inf = U32x16{} + 0x7c00u;
  const U32x16 nan = U32x16{} + 0x7e00u;
  U32x16 o = f < 0x38800000u ? subnormal : normal;  // below 2^-14
  o = f >= 0x47800000u ? inf : o;                   // 2^16 and up
  o = f > 0x7f800000u ? nan : o;
  return __builtin_convertvector(o | (sign >> 16), U16x16);
}

#endif

// The tensor's element kinds: the samples themselves, or computed values.
enum class tensor_kind { samples, f32, f16, i8, u8 };

// y = ((x / 255) - m) / s, one float32 operation per step.
ZEB_INLINE F32x16 normalized(U8x16 x, float m, float s) {
  const F32x16 t = __builtin_convertvector(x, F32x16) / 255.0f;
  return (t - m) / s;
}

// round_half_even(y / qscale), clamped to [lo, hi], plus the zero point.
// Clamping first keeps huge quotients out of the integers; as lo and hi are
// whole numbers, clamping and rounding commute.
ZEB_INLINE I32x16 quantized(F32x16 y, const tensor_job_t& j) {
  const F32x16 lo = F32x16{} + j.lo;
  const F32x16 hi = F32x16{} + j.hi;
  F32x16 v = y / j.qscale;
  v = v < lo ? lo : v;
  v = v > hi ? hi : v;
  // 1.5 x 2^23: the sum has a unit last place, so the addition rounds v
  // (|v| <= 2^22) to an integer, ties to even; the subtraction is exact.
  constexpr float round_magic = 12582912.0f;
  v = (v + round_magic) - round_magic;
  return __builtin_convertvector(v, I32x16) + j.zero_point;
}

// The 16 elements of tensor channel c for samples x.
template <tensor_kind K>
ZEB_INLINE auto tensor_elements(U8x16 x, int c, const tensor_job_t& j) {
  if constexpr (K == tensor_kind::samples) {
    return x;
  } else {
    const F32x16 y = normalized(x, j.mean[c], j.std[c]);
    if constexpr (K == tensor_kind::f32) return y;
    if constexpr (K == tensor_kind::f16) return half_bits(y);
    if constexpr (K == tensor_kind::i8) return __builtin_convertvector(quantized(y, j), I8x16);
    if constexpr (K == tensor_kind::u8) return __builtin_convertvector(quantized(y, j), U8x16);
  }
}

LUMORA_KERNELS_END
}  // namespace Lumora
