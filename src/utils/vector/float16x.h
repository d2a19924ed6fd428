#pragma once

// Sixteen-lane float and integer forms of the tensor stage, each in the
// form of the kernel set: binary16 rounding, byte widening, clamping a
// register at a time and narrowing to the low bytes, all giving the same
// bits.

#include <cstdint>
#include <cstring>

#include "utils/vector/isa.h"
#include "utils/vector/types.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

using zeb_scaler::F32x16;
using zeb_scaler::I32x16;
using zeb_scaler::I8x16;
using zeb_scaler::Vect128;
using zeb_scaler::VectH256;
using zeb_scaler::VectW512;

template <typename To, typename From>
ZEB_INLINE To bits_as(const From& v) {
  static_assert(sizeof(To) == sizeof(From));
  To r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

// v stored whole at any address (GCC copies a value wider than the set's
// registers through the stack when it is stored with memcpy).
template <typename V>
ZEB_INLINE void store_unaligned(uint8_t* p, V v) {
  typedef V Unaligned __attribute__((aligned(1), may_alias));
  *reinterpret_cast<Unaligned*>(p) = v;
}

// y rounded to binary16, nearest even, as raw bits.
#if defined(__AVX512F__)

ZEB_INLINE VectH256 half_bits(F32x16 y) {
  // The zero-masked form: the plain one starts from an undefined register.
  return bits_as<VectH256>(_mm512_maskz_cvtps_ph(0xffff, bits_as<__m512>(y),
                                                 _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

#elif defined(__F16C__)

ZEB_INLINE VectH256 half_bits(F32x16 y) {
  __m256 h[2];
  std::memcpy(h, &y, sizeof h);
  const __m128i lo = _mm256_cvtps_ph(h[0], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m128i hi = _mm256_cvtps_ph(h[1], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return bits_as<VectH256>(_mm256_set_m128i(hi, lo));
}

#elif defined(LUMORA_NEON)

// The conversion rounds as FPCR says: nearest even, subnormals kept, the
// process's default.
ZEB_INLINE VectH256 half_bits(F32x16 y) {
  float32x4_t q[4];
  std::memcpy(q, &y, sizeof q);
  const uint16x8_t lo = vreinterpretq_u16_f16(vcombine_f16(vcvt_f16_f32(q[0]), vcvt_f16_f32(q[1])));
  const uint16x8_t hi = vreinterpretq_u16_f16(vcombine_f16(vcvt_f16_f32(q[2]), vcvt_f16_f32(q[3])));
  const uint16x8_t both[2] = {lo, hi};
  return bits_as<VectH256>(both);
}

#else

ZEB_INLINE VectH256 half_bits(F32x16 y) {
  VectW512 f = bits_as<VectW512>(y);
  const VectW512 sign = f & 0x80000000u;
  f ^= sign;
  // Normal halves: the exponent rebiased, then 0xfff plus the lowest kept
  // bit added below it, which rounds to nearest with ties to even.
  const VectW512 normal = (f - 0x38000000u + 0xfffu + ((f >> 13) & 1u)) >> 13;
  // Subnormal halves: adding 0.5f leaves the value's bits on the half
  // subnormal grid (2^-24), rounded by the float addition itself.
  const VectW512 subnormal = bits_as<VectW512>(bits_as<F32x16>(f) + 0.5f) - 0x3f000000u;
  const VectW512 inf = VectW512{} + 0x7c00u;
  const VectW512 nan = VectW512{} + 0x7e00u;
  VectW512 o = f < 0x38800000u ? subnormal : normal;  // below 2^-14
  o = f >= 0x47800000u ? inf : o;                     // 2^16 and up
  o = f > 0x7f800000u ? nan : o;
  return __builtin_convertvector(o | (sign >> 16), VectH256);
}

#endif

// The 16 samples at p, widened to 32 bits (GCC's own conversion of a byte
// vector goes one element at a time).
#if defined(__AVX512F__)

ZEB_INLINE I32x16 widened(const uint8_t* p) {
  return bits_as<I32x16>(
      _mm512_maskz_cvtepu8_epi32(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

#elif defined(__AVX2__)

ZEB_INLINE I32x16 widened(const uint8_t* p) {
  const __m256i w[2] = {
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)))};
  return bits_as<I32x16>(w);
}

#else

// NEON included: the compiler's vector form of this loop takes fewer
// instructions than one written with vmovl.
ZEB_INLINE I32x16 widened(const uint8_t* p) {
  I32x16 r;
  for (int i = 0; i < 16; ++i) r[i] = p[i];
  return r;
}

#endif

// The set's register width in floats: GCC compares wider vectors one
// element at a time.
#if defined(__AVX512F__)
constexpr int NATIVE_FLOATS = 16;
#elif defined(__AVX2__)
constexpr int NATIVE_FLOATS = 8;
#else
constexpr int NATIVE_FLOATS = 4;
#endif

// v limited to [lo, hi], a register at a time.
ZEB_INLINE F32x16 clamped(F32x16 v, float lo, float hi) {
  typedef float Native __attribute__((vector_size(4 * NATIVE_FLOATS)));
  constexpr int N = 16 / NATIVE_FLOATS;
  const Native lo_v = Native{} + lo;
  const Native hi_v = Native{} + hi;
  Native q[N];
  std::memcpy(q, &v, sizeof q);
#pragma GCC unroll 4
  for (int i = 0; i < N; ++i) {
    q[i] = q[i] < lo_v ? lo_v : q[i];
    q[i] = q[i] > hi_v ? hi_v : q[i];
  }
  std::memcpy(&v, q, sizeof v);
  return v;
}

// a x b + c rounded once, where the set has the instruction and the tensor
// stage's products pay (FUSED_MULTIPLY_ADD); elsewhere a declaration only,
// never instantiated. NEON has the instruction, but its products take more
// instructions than its divisions (guest counts: 1.46 against 0.50 a byte of
// float32 tensor), so it divides.
#if defined(__AVX512F__)

constexpr bool FUSED_MULTIPLY_ADD = true;
ZEB_INLINE F32x16 fused_multiply_add(F32x16 a, F32x16 b, F32x16 c) {
  return bits_as<F32x16>(
      _mm512_fmadd_ps(bits_as<__m512>(a), bits_as<__m512>(b), bits_as<__m512>(c)));
}

#elif defined(__FMA__)

constexpr bool FUSED_MULTIPLY_ADD = true;
ZEB_INLINE F32x16 fused_multiply_add(F32x16 a, F32x16 b, F32x16 c) {
  __m256 x[2], y[2], z[2];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  std::memcpy(z, &c, sizeof z);
  for (int i = 0; i < 2; ++i) z[i] = _mm256_fmadd_ps(x[i], y[i], z[i]);
  return bits_as<F32x16>(z);
}

#else

constexpr bool FUSED_MULTIPLY_ADD = false;
F32x16 fused_multiply_add(F32x16 a, F32x16 b, F32x16 c);

#endif

// The low byte of each value (GCC narrows a vector one element at a time,
// and its shuffle of a whole vector is no better outside SSE2).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the low byte of a value is its first");
template <typename To>
ZEB_INLINE To low_bytes(I32x16 q) {
#if defined(__AVX512F__)
  return bits_as<To>(_mm512_maskz_cvtepi32_epi8(0xffff, bits_as<__m512i>(q)));
#elif defined(__AVX2__)
  // The values fit 16 bits: packed to words, lanes put in order, then the
  // low bytes packed.
  __m256i w[2];
  std::memcpy(w, &q, sizeof w);
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(w[0], w[1]), 0xD8);
  const __m256i low = _mm256_and_si256(words, _mm256_set1_epi16(0xff));
  return bits_as<To>(
      _mm_packus_epi16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1)));
#elif defined(LUMORA_NEON)
  // GCC's own form of the shuffle below goes through memory here.
  int32x4_t w[4];
  std::memcpy(w, &q, sizeof w);
  const int16x8_t lo = vcombine_s16(vmovn_s32(w[0]), vmovn_s32(w[1]));
  const int16x8_t hi = vcombine_s16(vmovn_s32(w[2]), vmovn_s32(w[3]));
  return bits_as<To>(vcombine_s8(vmovn_s16(lo), vmovn_s16(hi)));
#else
  typedef uint8_t U8x64 __attribute__((vector_size(64)));
  const U8x64 b = bits_as<U8x64>(q);
  return bits_as<To>(
      __builtin_shufflevector(b, b, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60));
#endif
}

LUMORA_KERNELS_END
}  // namespace Lumora
