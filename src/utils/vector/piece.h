#pragma once

// The 32-byte pieces the frame operations work on. A 128-byte vector is
// handled as four pieces, the width of the host's byte shuffles: the compiler
// scalarises permutations (and 16-bit comparisons) of whole 128-byte
// vectors, but lowers these piece operations to single instructions.

#include <cstddef>
#include <cstdint>

#include "utils/vector/isa.h"
#include "utils/vector/types.h"
#include "utils/vector/vect256.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

using zeb_scaler::lanes_of;
using zeb_scaler::NVEC;
using zeb_scaler::piece_of;
using zeb_scaler::PieceLanes;
using zeb_scaler::Vect1024;
using zeb_scaler::Vect128;
using zeb_scaler::Vect256;
using zeb_scaler::VectH256;
using zeb_scaler::VectSH256;
using zeb_scaler::VectW512;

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
// rounded up to 128; a piece is a Piece value (32 bytes, or a register of
// the set). A piece is read before the piece at the same position is
// written, so in place works.
template <typename Piece = Vect256, typename Kernel>
ZEB_INLINE void map_pieces(int width, int height, int in_stride, int out_stride,
                           const uint8_t* in_buf, uint8_t* out_buf, const Kernel& kernel) {
  constexpr int W = sizeof(Piece);
  const int row_bytes = NVEC * vectors_in_row(width);
  for (int line = 0; line < height; ++line) {
    const uint8_t* in = in_buf + static_cast<ptrdiff_t>(line) * in_stride;
    uint8_t* out = out_buf + static_cast<ptrdiff_t>(line) * out_stride;
    for (int i = 0; i < row_bytes; i += NVEC)
#pragma GCC unroll 4
      for (int k = 0; k < NVEC / W; ++k) {
        const Piece x =
            *reinterpret_cast<const Piece*>(__builtin_assume_aligned(in + i + W * k, W));
        *reinterpret_cast<Piece*>(__builtin_assume_aligned(out + i + W * k, W)) = kernel(x);
      }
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

// Byte i of the result is byte 31 - i of v.
#define LUMORA_REV8(b) b + 7, b + 6, b + 5, b + 4, b + 3, b + 2, b + 1, b
#if defined(__AVX2__)
ZEB_INLINE Vect256 preverse(Vect256 v) {
  return __builtin_shufflevector(v, v, LUMORA_REV8(24), LUMORA_REV8(16), LUMORA_REV8(8),
                                 LUMORA_REV8(0));
}
#else
#if defined(LUMORA_NEON)
// Bytes reversed in each 64-bit half, then the halves swapped.
ZEB_INLINE Vect128 reverse_lane(Vect128 v) {
  const uint8x16_t r = vrev64q_u8(v);
  return vextq_u8(r, r, 8);
}
#else
// Baseline x86-64 has no byte shuffle: dwords reversed, then the words in
// each dword and the bytes in each word swapped by shifts.
ZEB_INLINE Vect128 reverse_lane(Vect128 v) {
  typedef uint32_t VectW128 __attribute__((vector_size(16)));
  typedef uint16_t VectH128 __attribute__((vector_size(16)));
  VectW128 d = reinterpret_cast<VectW128>(v);
  d = __builtin_shufflevector(d, d, 3, 2, 1, 0);
  d = (d << 16) | (d >> 16);
  const VectH128 w = reinterpret_cast<VectH128>(d);
  return reinterpret_cast<Vect128>((w << 8) | (w >> 8));
}
#endif
ZEB_INLINE Vect256 preverse(Vect256 v) {
  const PieceLanes l = lanes_of(v);
  return piece_of({reverse_lane(l.hi), reverse_lane(l.lo)});
}
#endif
#undef LUMORA_REV8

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
#elif defined(LUMORA_NEON)
ZEB_INLINE Vect256 psub_sat(Vect256 a, Vect256 b) {
  const PieceLanes x = lanes_of(a), y = lanes_of(b);
  return piece_of({vqsubq_u8(x.lo, y.lo), vqsubq_u8(x.hi, y.hi)});
}
ZEB_INLINE Vect256 padd_sat(Vect256 a, Vect256 b) {
  const PieceLanes x = lanes_of(a), y = lanes_of(b);
  return piece_of({vqaddq_u8(x.lo, y.lo), vqaddq_u8(x.hi, y.hi)});
}
ZEB_INLINE VectH256 pmin16(VectH256 a, VectH256 b) {
  const PieceLanes x = lanes_of(reinterpret_cast<Vect256>(a));
  const PieceLanes y = lanes_of(reinterpret_cast<Vect256>(b));
  return reinterpret_cast<VectH256>(piece_of(
      {vreinterpretq_u8_u16(vminq_u16(vreinterpretq_u16_u8(x.lo), vreinterpretq_u16_u8(y.lo))),
       vreinterpretq_u8_u16(vminq_u16(vreinterpretq_u16_u8(x.hi), vreinterpretq_u16_u8(y.hi)))}));
}
#else
ZEB_INLINE Vect256 psub_sat(Vect256 a, Vect256 b) { return a - (a < b ? a : b); }
ZEB_INLINE Vect256 padd_sat(Vect256 a, Vect256 b) { return a + (b < ~a ? b : ~a); }
ZEB_INLINE VectH256 pmin16(VectH256 a, VectH256 b) { return a < b ? a : b; }
#endif

// Byte i of the result is byte 127 - i of v.
ZEB_INLINE VectPieces vreverse(const VectPieces& v) {
  VectPieces r;
  for (int k = 0; k < NPIECE; ++k) r.p[k] = preverse(v.p[NPIECE - 1 - k]);
  return r;
}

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
  return piece_of({*reinterpret_cast<const Vect128*>(__builtin_assume_aligned(lo, 16)),
                   *reinterpret_cast<const Vect128*>(__builtin_assume_aligned(hi, 16))});
}
#endif

// Byte interleave of the low (unpack_lo) or high (unpack_hi) eight bytes of
// each 16-byte lane of a and b: a0 b0 a1 b1 ... per lane.
#if defined(__AVX2__)
ZEB_INLINE Vect256 unpack_lo(Vect256 a, Vect256 b) {
  return __builtin_shufflevector(a, b, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 16,
                                 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55);
}
ZEB_INLINE Vect256 unpack_hi(Vect256 a, Vect256 b) {
  return __builtin_shufflevector(a, b, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47,
                                 24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63);
}
#else
// Lane by lane, each interleave is a single instruction.
ZEB_INLINE Vect128 interleave_lo(Vect128 a, Vect128 b) {
  return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
ZEB_INLINE Vect128 interleave_hi(Vect128 a, Vect128 b) {
  return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                 31);
}
ZEB_INLINE Vect256 unpack_lo(Vect256 a, Vect256 b) {
  const PieceLanes x = lanes_of(a), y = lanes_of(b);
  return piece_of({interleave_lo(x.lo, y.lo), interleave_lo(x.hi, y.hi)});
}
ZEB_INLINE Vect256 unpack_hi(Vect256 a, Vect256 b) {
  const PieceLanes x = lanes_of(a), y = lanes_of(b);
  return piece_of({interleave_hi(x.lo, y.lo), interleave_hi(x.hi, y.hi)});
}
#endif

// The piece of the transposes: 16-byte lanes side by side, 64 bytes (four
// lanes) with AVX-512, one NEON register with NEON (a tile of 16 of them
// then fits the register file), 32 bytes (two) elsewhere.
#if defined(__AVX512VBMI__)
typedef __m512i TPiece;
#elif defined(LUMORA_NEON)
typedef Vect128 TPiece;
#else
typedef Vect256 TPiece;
#endif
constexpr int TPIECE = sizeof(TPiece);
constexpr int TLANES = TPIECE / 16;

// Whether a transpose whose strides alias in the cache gathers its output
// rows in a staging block first: the portable and NEON tiles are bound by
// their shuffles, and gathering their output only adds copies (measured).
#if defined(__AVX2__)
constexpr bool TPIECE_STAGES_OUTPUT = true;
#else
constexpr bool TPIECE_STAGES_OUTPUT = false;
#endif

#if defined(__AVX512VBMI__)
ZEB_INLINE __m512i unpack_lo(__m512i a, __m512i b) { return _mm512_unpacklo_epi8(a, b); }
ZEB_INLINE __m512i unpack_hi(__m512i a, __m512i b) { return _mm512_unpackhi_epi8(a, b); }
ZEB_INLINE void pstore(uint8_t* p, __m512i v) { _mm512_store_si512(p, v); }

// Byte i of the result is byte 63 - i of v.
ZEB_INLINE __m512i preverse(__m512i v) {
  alignas(64) static constexpr auto index = [] {
    struct table {
      uint8_t b[64];
    } t{};
    for (int i = 0; i < 64; ++i) t.b[i] = static_cast<uint8_t>(63 - i);
    return t;
  }();
  // The two-table form: the one-table intrinsic trips GCC 12's
  // uninitialised-value warning in its own header.
  return _mm512_permutex2var_epi8(v, _mm512_load_si512(index.b), v);
}
#elif defined(LUMORA_NEON)
ZEB_INLINE Vect128 unpack_lo(Vect128 a, Vect128 b) { return vzip1q_u8(a, b); }
ZEB_INLINE Vect128 unpack_hi(Vect128 a, Vect128 b) { return vzip2q_u8(a, b); }
ZEB_INLINE void pstore(uint8_t* p, Vect128 v) { vst1q_u8(p, v); }
ZEB_INLINE Vect128 preverse(Vect128 v) { return reverse_lane(v); }
#endif

// Lane j of the piece from the 16 bytes at first + j * step (16-byte
// aligned; step may be negative).
ZEB_INLINE TPiece pload_lanes(const uint8_t* first, [[maybe_unused]] ptrdiff_t step) {
#if defined(__AVX512VBMI__)
  const auto lane = [&](int j) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(first + j * step));
  };
  __m512i v = _mm512_castsi128_si512(lane(0));
  v = _mm512_inserti32x4(v, lane(1), 1);
  v = _mm512_inserti32x4(v, lane(2), 2);
  return _mm512_inserti32x4(v, lane(3), 3);
#elif defined(LUMORA_NEON)
  return vld1q_u8(first);
#else
  return pload_halves(first, first + step);
#endif
}

// Transposes the 16 x 16 byte blocks that 16 rows of TPIECE bytes hold side
// by side, one per lane: afterwards row i holds column i of block j in its
// lane j. Each of the four rounds moves the top bit of a byte's row number
// into its column number and the top bit of its column number into its row
// number, so four rounds swap the two. Mirrored takes each pair in the other
// order, which complements every row bit on its way into the column: each
// lane then comes out reversed, at no extra cost.
template <bool Mirrored, typename Piece>
ZEB_INLINE void transpose_16x16_lanes(Piece (&rows)[16]) {
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    Piece t[16];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const Piece a = Mirrored ? rows[k + 8] : rows[k];
      const Piece b = Mirrored ? rows[k] : rows[k + 8];
      t[2 * k] = unpack_lo(a, b);
      t[2 * k + 1] = unpack_hi(a, b);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) rows[k] = t[k];
  }
}

LUMORA_KERNELS_END
}  // namespace Lumora
