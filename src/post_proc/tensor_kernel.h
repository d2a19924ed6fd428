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

using zeb_scaler::Vect128;
using zeb_scaler::VectH256;
using zeb_scaler::VectW512;
typedef int8_t I8x16 __attribute__((vector_size(16)));
typedef int32_t I32x16 __attribute__((vector_size(64)));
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
  o = f >= 0x47800000u ? inf : o;                   // 2^16 and up
  o = f > 0x7f800000u ? nan : o;
  return __builtin_convertvector(o | (sign >> 16), VectH256);
}

#endif

// The tensor's element kinds: the samples themselves, or computed values.
enum class tensor_kind { samples, f32, f16, i8, u8 };

// The 16 samples at p, widened to 32 bits (GCC's own conversion of a byte
// vector goes one element at a time).
#if defined(__AVX512F__)

ZEB_INLINE I32x16 widened(const uint8_t* p) {
  return bits_as<I32x16>(
      _mm512_maskz_cvtepu8_epi32(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

#elif defined(__AVX2__)

ZEB_INLINE I32x16 widened(const uint8_t* p) {
  const __m256i w[2] = {_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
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

// y = ((x / 255) - m) / s, one float32 operation per step.
ZEB_INLINE F32x16 normalized(const uint8_t* p, float m, float s) {
  const F32x16 t = __builtin_convertvector(widened(p), F32x16) / 255.0f;
  return (t - m) / s;
}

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
  return bits_as<To>(__builtin_shufflevector(b, b, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44,
                                             48, 52, 56, 60));
#endif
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

// A channel's elements for all 256 samples, as E planes of 256 bytes (byte
// k of the element of sample x at planes[k][x]), filled from
// tensor_elements, so a lookup gives the same bits.
template <int E>
struct sample_table {
  alignas(64) uint8_t planes[E][256];
};

#if defined(__AVX512VBMI__)

// The byte permutations (vpermi2b) look 64 samples up at once, each byte
// plane in two 128-entry halves, and interleave the E bytes of each element
// with in-lane unpacks. The samples are first put in the order that makes
// those unpacks yield the elements in sequence.
constexpr bool TABLE_LOOKUP = true;

namespace lookup_detail {

// Position p of the reordered samples holds sample order(p).
template <int E>
constexpr uint8_t order(int p) {
  if constexpr (E == 4) return static_cast<uint8_t>(16 * ((p / 4) % 4) + 4 * (p / 16) + p % 4);
  if constexpr (E == 2) return static_cast<uint8_t>(32 * ((p / 8) % 2) + 8 * (p / 16) + p % 8);
  return static_cast<uint8_t>(p);
}

template <int E>
struct orders {
  alignas(64) uint8_t o[64];
};

template <int E>
constexpr orders<E> make_orders() {
  orders<E> t{};
  for (int p = 0; p < 64; ++p) t.o[p] = order<E>(p);
  return t;
}

template <int E>
inline constexpr orders<E> sample_order = make_orders<E>();

}  // namespace lookup_detail

template <int E>
class table_lookup {
 public:
  explicit table_lookup(const sample_table<E>& t) {
    for (int k = 0; k < E; ++k)
      for (int q = 0; q < 4; ++q) quarter_[k][q] = _mm512_load_si512(t.planes[k] + 64 * q);
    order_ = _mm512_load_si512(lookup_detail::sample_order<E>.o);
  }

  // The elements of samples in[0..n-1] (n from 1 to 64), written to out
  // (n x E bytes); masked loads and stores touch nothing beyond.
  ZEB_INLINE void operator()(const uint8_t* in, uint8_t* out, int n) const {
    __m512i x = n == 64 ? _mm512_loadu_si512(in) : _mm512_maskz_loadu_epi8(bytes_mask(n), in);
    // The zero-masked form: the plain one starts from an undefined register.
    if constexpr (E > 1) x = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order_, x);
    const __mmask64 upper = _mm512_movepi8_mask(x);  // samples 128 and up
    __m512i b[E];
    for (int k = 0; k < E; ++k)
      b[k] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(quarter_[k][0], x, quarter_[k][1]),
                                    _mm512_permutex2var_epi8(quarter_[k][2], x, quarter_[k][3]));
    const int bytes = E * n;
    if constexpr (E == 1) {
      store(out, b[0], bytes);
    } else if constexpr (E == 2) {
      store(out, _mm512_unpacklo_epi8(b[0], b[1]), bytes);
      store(out + 64, _mm512_unpackhi_epi8(b[0], b[1]), bytes - 64);
    } else {
      const __m512i lo01 = _mm512_unpacklo_epi8(b[0], b[1]);
      const __m512i hi01 = _mm512_unpackhi_epi8(b[0], b[1]);
      const __m512i lo23 = _mm512_unpacklo_epi8(b[2], b[3]);
      const __m512i hi23 = _mm512_unpackhi_epi8(b[2], b[3]);
      store(out, _mm512_unpacklo_epi16(lo01, lo23), bytes);
      store(out + 64, _mm512_unpackhi_epi16(lo01, lo23), bytes - 64);
      store(out + 128, _mm512_unpacklo_epi16(hi01, hi23), bytes - 128);
      store(out + 192, _mm512_unpackhi_epi16(hi01, hi23), bytes - 192);
    }
  }

 private:
  static ZEB_INLINE __mmask64 bytes_mask(int n) { return _bzhi_u64(~uint64_t{0}, n); }
  // The first `bytes` bytes of v (all 64 when more, none when not positive).
  static ZEB_INLINE void store(uint8_t* out, __m512i v, int bytes) {
    if (bytes >= 64)
      _mm512_storeu_si512(out, v);
    else if (bytes > 0)
      _mm512_mask_storeu_epi8(out, bytes_mask(bytes), v);
  }

  __m512i quarter_[E][4];
  __m512i order_;
};

// The pixels (up to 64 / E) of three runs of E-byte elements interleaved,
// E x 3 x pixels bytes written to out: byte permutations of the three
// registers, two per output register.
template <int E>
class interleave_runs {
 public:
  interleave_runs() {
    for (int m = 0; m < 3; ++m) {
      pick_[m] = _mm512_load_si512(controls.c[m][0]);
      add_[m] = _mm512_load_si512(controls.c[m][1]);
    }
  }

  ZEB_INLINE void operator()(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                             int pixels) const {
    const __m512i rv = _mm512_loadu_si512(r);
    const __m512i gv = _mm512_loadu_si512(g);
    const __m512i bv = _mm512_loadu_si512(b);
    const int bytes = 3 * E * pixels;
    for (int m = 0; m < 3; ++m) {
      const __m512i rg = _mm512_permutex2var_epi8(rv, pick_[m], gv);
      const __m512i v = _mm512_permutex2var_epi8(rg, add_[m], bv);
      const int left = bytes - 64 * m;
      if (left >= 64)
        _mm512_storeu_si512(out + 64 * m, v);
      else if (left > 0)
        _mm512_mask_storeu_epi8(out + 64 * m, _bzhi_u64(~uint64_t{0}, left), v);
    }
  }

 private:
  // Output byte 64m + k is byte i x E + e of channel c's run, where the
  // element is q = (64m + k) / E, the pixel i = q / 3, the channel c = q % 3
  // and e = (64m + k) % E. First R and G bytes (G from 64 on), then B bytes
  // into the rest (B from 64 on, the others kept in place).
  struct tables {
    alignas(64) uint8_t c[3][2][64];
  };
  static constexpr tables make() {
    tables t{};
    for (int m = 0; m < 3; ++m)
      for (int k = 0; k < 64; ++k) {
        const int q = (64 * m + k) / E;
        const int source = q / 3 * E + (64 * m + k) % E;
        const int c = q % 3;
        t.c[m][0][k] = static_cast<uint8_t>(c == 1 ? 64 + source : source);
        t.c[m][1][k] = static_cast<uint8_t>(c == 2 ? 64 + source : k);
      }
    return t;
  }
  static constexpr tables controls = make();

  __m512i pick_[3], add_[3];
};

#else

// Elsewhere the arithmetic is as fast as a lookup would be.
constexpr bool TABLE_LOOKUP = false;
template <int E>
class table_lookup;
template <int E>
class interleave_runs;

#endif

LUMORA_KERNELS_END
}  // namespace Lumora
