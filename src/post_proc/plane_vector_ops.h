#pragma once

// The 32-byte pieces the frame operations work on. A 128-byte vector is
// handled as four pieces, the width of the host's byte shuffles: the compiler
// scalarises permutations (and 16-bit comparisons) of whole 128-byte
// vectors, but lowers these piece operations to single instructions.

#include <cstddef>
#include <cstdint>

#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace Lumora {
LUMORA_KERNELS_BEGIN

using zeb_scaler::NVEC;
using zeb_scaler::Vect1024;

typedef uint8_t Vect256 __attribute__((vector_size(32)));

constexpr int PIECE = 32;
constexpr int NPIECE = NVEC / PIECE;

ZEB_INLINE Vect256 pload(const uint8_t* p) {
  return *reinterpret_cast<const Vect256*>(__builtin_assume_aligned(p, PIECE));
}
ZEB_INLINE void pstore(uint8_t* p, Vect256 v) {
  *reinterpret_cast<Vect256*>(__builtin_assume_aligned(p, PIECE)) = v;
}

// Whole vectors in a row of `width` samples (0 when width <= 0).
constexpr int vectors_in_row(int width) {
  return width > 0 ? (width - 1) / zeb_scaler::NVEC + 1 : 0;
}

// out = kernel(in) for every piece of every row, each row over its width
// rounded up to 128. A piece is read before the piece at the same position
// is written, so in place works.
template <typename Kernel>
ZEB_INLINE void map_pieces(int width, int height, int in_stride, int out_stride,
                           const uint8_t* in_buf, uint8_t* out_buf, const Kernel& kernel) {
  const int row_bytes = NVEC * vectors_in_row(width);
  for (int line = 0; line < height; ++line) {
    const uint8_t* in = in_buf + static_cast<ptrdiff_t>(line) * in_stride;
    uint8_t* out = out_buf + static_cast<ptrdiff_t>(line) * out_stride;
    for (int i = 0; i < row_bytes; i += NVEC)
#pragma GCC unroll 4
      for (int k = 0; k < NPIECE; ++k)
        pstore(out + i + PIECE * k, kernel(pload(in + i + PIECE * k)));
  }
}

// One 128-byte vector as NPIECE pieces, piece k holding bytes 32k to 32k + 31.
struct VectPieces {
  Vect256 p[NPIECE];
};

ZEB_INLINE VectPieces vload_pieces(const uint8_t* p) {
  VectPieces v;
  for (int k = 0; k < NPIECE; ++k) v.p[k] = pload(p + PIECE * k);
  return v;
}
ZEB_INLINE void vstore_pieces(uint8_t* p, const VectPieces& v) {
  for (int k = 0; k < NPIECE; ++k) pstore(p + PIECE * k, v.p[k]);
}

#define LUMORA_REV8(b) b + 7, b + 6, b + 5, b + 4, b + 3, b + 2, b + 1, b
ZEB_INLINE Vect256 preverse(Vect256 v) {
  return __builtin_shufflevector(v, v, LUMORA_REV8(24), LUMORA_REV8(16), LUMORA_REV8(8),
                                 LUMORA_REV8(0));
}

typedef uint16_t VectH256 __attribute__((vector_size(32)));

// Saturating byte arithmetic and the unsigned 16-bit minimum, which the
// compiler does not derive from the plain vector expressions.
#if defined(__AVX2__)
ZEB_INLINE Vect256 psub_sat(Vect256 a, Vect256 b) {
  return reinterpret_cast<Vect256>(
      _mm256_subs_epu8(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
ZEB_INLINE Vect256 padd_sat(Vect256 a, Vect256 b) {
  return reinterpret_cast<Vect256>(
      _mm256_adds_epu8(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
ZEB_INLINE VectH256 pmin16(VectH256 a, VectH256 b) {
  return reinterpret_cast<VectH256>(
      _mm256_min_epu16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
#else
ZEB_INLINE Vect256 psub_sat(Vect256 a, Vect256 b) { return a - (a < b ? a : b); }
ZEB_INLINE Vect256 padd_sat(Vect256 a, Vect256 b) { return a + (b < ~a ? b : ~a); }
ZEB_INLINE VectH256 pmin16(VectH256 a, VectH256 b) { return a < b ? a : b; }
#endif

#undef LUMORA_REV8

// Byte i of the result is byte 127 - i of v.
ZEB_INLINE VectPieces vreverse(const VectPieces& v) {
  VectPieces r;
  for (int k = 0; k < NPIECE; ++k) r.p[k] = preverse(v.p[NPIECE - 1 - k]);
  return r;
}

typedef uint8_t Vect128 __attribute__((vector_size(16)));

// One piece from two 16-byte halves (16-byte aligned): lo's bytes, then hi's.
// The intrinsic keeps the high half a memory operand of the insert; the
// compiler would otherwise load both halves and join them with a shuffle.
#if defined(__AVX2__)
ZEB_INLINE Vect256 pload_halves(const uint8_t* lo, const uint8_t* hi) {
  const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i h = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
  return reinterpret_cast<Vect256>(_mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1));
}
#else
ZEB_INLINE Vect256 pload_halves(const uint8_t* lo, const uint8_t* hi) {
  const Vect128 l = *reinterpret_cast<const Vect128*>(__builtin_assume_aligned(lo, 16));
  const Vect128 h = *reinterpret_cast<const Vect128*>(__builtin_assume_aligned(hi, 16));
  return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}
#endif

// Byte interleave of the low (unpack_lo) or high (unpack_hi) eight bytes of
// each 16-byte lane of a and b: a0 b0 a1 b1 ... per lane.
ZEB_INLINE Vect256 unpack_lo(Vect256 a, Vect256 b) {
  return __builtin_shufflevector(a, b, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 16,
                                 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55);
}
ZEB_INLINE Vect256 unpack_hi(Vect256 a, Vect256 b) {
  return __builtin_shufflevector(a, b, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47,
                                 24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63);
}

// Transposes the two 16 x 16 byte blocks that 16 rows of 32 bytes hold side
// by side: afterwards row i holds column i of the left block in its low
// half and column i of the right block in its high half. Each of the four
// rounds moves the top bit of a byte's row number into its column number
// and the top bit of its column number into its row number, so four rounds
// swap the two. Mirrored takes each pair in the other order, which
// complements every row bit on its way into the column: each half then comes
// out reversed, at no extra cost.
template <bool Mirrored>
ZEB_INLINE void transpose_16x16_pair(Vect256 (&rows)[16]) {
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    Vect256 t[16];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const Vect256 a = Mirrored ? rows[k + 8] : rows[k];
      const Vect256 b = Mirrored ? rows[k] : rows[k + 8];
      t[2 * k] = unpack_lo(a, b);
      t[2 * k + 1] = unpack_hi(a, b);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) rows[k] = t[k];
  }
}

LUMORA_KERNELS_END
}  // namespace Lumora
