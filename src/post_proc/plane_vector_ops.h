#pragma once

// Lane-moving helpers of the frame operations. Element-wise work uses the
// 128-byte vectors of zeb_util.h directly; byte permutations are written on
// 32-byte pieces, the width of the host's byte shuffles, because the compiler
// scalarises permutations of whole 128-byte vectors.

#include <cstdint>

#include "hscaler/zeb_util.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace Lumora {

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
  return reinterpret_cast<Vect256>(_mm256_subs_epu8(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
ZEB_INLINE Vect256 padd_sat(Vect256 a, Vect256 b) {
  return reinterpret_cast<Vect256>(_mm256_adds_epu8(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
ZEB_INLINE VectH256 pmin16(VectH256 a, VectH256 b) {
  return reinterpret_cast<VectH256>(_mm256_min_epu16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
#else
ZEB_INLINE Vect256 psub_sat(Vect256 a, Vect256 b) { return a - (a < b ? a : b); }
ZEB_INLINE Vect256 padd_sat(Vect256 a, Vect256 b) { return a + (b < ~a ? b : ~a); }
ZEB_INLINE VectH256 pmin16(VectH256 a, VectH256 b) { return a < b ? a : b; }
#endif

// Each 16-byte half reversed in place.
ZEB_INLINE Vect256 preverse_halves(Vect256 v) {
  return __builtin_shufflevector(v, v, LUMORA_REV8(8), LUMORA_REV8(0), LUMORA_REV8(24),
                                 LUMORA_REV8(16));
}
#undef LUMORA_REV8

// Byte i of the result is byte 127 - i of v.
ZEB_INLINE VectPieces vreverse(const VectPieces& v) {
  VectPieces r;
  for (int k = 0; k < NPIECE; ++k) r.p[k] = preverse(v.p[NPIECE - 1 - k]);
  return r;
}

typedef uint8_t Vect128 __attribute__((vector_size(16)));

ZEB_INLINE Vect128 low_half(Vect256 v) {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
ZEB_INLINE Vect128 high_half(Vect256 v) {
  return __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                 31);
}
ZEB_INLINE Vect128 reverse_half(Vect128 v) {
  return __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}
ZEB_INLINE void store_half(uint8_t* p, Vect128 v) {
  *reinterpret_cast<Vect128*>(__builtin_assume_aligned(p, 16)) = v;
}

typedef uint64_t VectD256 __attribute__((vector_size(32)));

// The low (high) 16 bytes of a followed by the low (high) 16 bytes of b.
ZEB_INLINE Vect256 join_low_halves(Vect256 a, Vect256 b) {
  return reinterpret_cast<Vect256>(__builtin_shufflevector(reinterpret_cast<VectD256>(a),
                                                           reinterpret_cast<VectD256>(b), 0, 1, 4, 5));
}
ZEB_INLINE Vect256 join_high_halves(Vect256 a, Vect256 b) {
  return reinterpret_cast<Vect256>(__builtin_shufflevector(reinterpret_cast<VectD256>(a),
                                                           reinterpret_cast<VectD256>(b), 2, 3, 6, 7));
}

// Byte interleave of the low (unpack_lo) or high (unpack_hi) eight bytes of
// each 16-byte lane of a and b: a0 b0 a1 b1 ... per lane.
ZEB_INLINE Vect256 unpack_lo(Vect256 a, Vect256 b) {
  return __builtin_shufflevector(a, b, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 16,
                                 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55);
}
ZEB_INLINE Vect256 unpack_hi(Vect256 a, Vect256 b) {
  return __builtin_shufflevector(a, b, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15,
                                 47, 24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31,
                                 63);
}

// Transposes the two 16 x 16 byte blocks that 16 rows of 32 bytes hold side
// by side: afterwards row i holds column i of the left block in its low
// half and column i of the right block in its high half. Each of the four
// rounds moves the top bit of a byte's row number into its column number
// and the top bit of its column number into its row number, so four rounds
// swap the two.
ZEB_INLINE void transpose_16x16_pair(Vect256 (&rows)[16]) {
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    Vect256 t[16];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      t[2 * k] = unpack_lo(rows[k], rows[k + 8]);
      t[2 * k + 1] = unpack_hi(rows[k], rows[k + 8]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) rows[k] = t[k];
  }
}

// Byte lookup through a 256-entry table, prepared once and applied to
// 32-byte pieces.
class PieceLut {
 public:
  explicit PieceLut(const uint8_t (&lut)[256]);
  Vect256 lookup(Vect256 x) const;

 private:
#if defined(__AVX2__)
  // Sixteen 16-entry tables, each in both 128-bit lanes: entry l of table h
  // is lut[16h + l] XOR lut[16(h - 1) + l] (h not 0 or 8), so that the
  // XOR of tables 0..h (or 8..h) gives row h of the 16 x 16 table.
  __m256i diff_[16];
#else
  const uint8_t* lut_;
#endif
};

#if defined(__AVX2__)

inline PieceLut::PieceLut(const uint8_t (&lut)[256]) {
  for (int h = 0; h < 16; ++h) {
    alignas(16) uint8_t t[16];
    for (int l = 0; l < 16; ++l)
      t[l] = (h % 8 == 0) ? lut[16 * h + l] : lut[16 * h + l] ^ lut[16 * (h - 1) + l];
    diff_[h] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
  }
}

// After h steps y = x - 16h; a lane's y has its top bit clear (so vpshufb
// does not zero it) exactly for the steps h <= x / 16 of its half of the
// table, and its low nibble stays x's. The lower half serves x < 128, the
// upper half (y = x - 128 onwards) serves x >= 128; x's top bit picks one.
ZEB_INLINE Vect256 PieceLut::lookup(Vect256 x) const {
  const __m256i vx = reinterpret_cast<__m256i>(x);
  const __m256i step = _mm256_set1_epi8(16);
  __m256i y = vx;
  __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
  for (int h = 0; h < 16; ++h) {
    acc[h / 8] = _mm256_xor_si256(acc[h / 8], _mm256_shuffle_epi8(diff_[h], y));
    y = _mm256_sub_epi8(y, step);
  }
  return reinterpret_cast<Vect256>(_mm256_blendv_epi8(acc[0], acc[1], vx));
}

#else

inline PieceLut::PieceLut(const uint8_t (&lut)[256]) : lut_(lut) {}

ZEB_INLINE Vect256 PieceLut::lookup(Vect256 x) const {
  Vect256 r;
  for (int i = 0; i < PIECE; ++i) r[i] = lut_[x[i]];
  return r;
}

#endif

// Interleaves 32 pixels of three planes into 96 bytes of R, G, B triples:
// out[3q + c] = plane c byte q.
#if defined(__AVX2__)

namespace pack_detail {

// Output piece m (bytes 32m to 32m + 31 of the 96) draws each 128-bit half
// l from one 16-pixel block of the source piece.
constexpr int source_block(int m, int l) { return (32 * m + 16 * l) / 48; }

// vpshufb controls per output piece and plane: the source byte within the
// half's block that lands at each output position, or 0x80 (which makes
// vpshufb write 0) where another plane's byte goes.
struct pack_controls {
  alignas(32) uint8_t c[3][3][32];  // [output piece][plane][byte]
};

constexpr pack_controls make_pack_controls() {
  pack_controls t{};
  for (int m = 0; m < 3; ++m)
    for (int c = 0; c < 3; ++c)
      for (int b = 0; b < 32; ++b) {
        const int o = 32 * m + b;
        const int block = source_block(m, b / 16);
        t.c[m][c][b] = (o % 3 == c) ? static_cast<uint8_t>(o / 3 - 16 * block) : 0x80;
      }
  return t;
}

inline constexpr pack_controls controls = make_pack_controls();

// Pixel blocks 0 and 1 of a 32-pixel piece, as needed by output piece m:
// block 0 in both lanes, blocks 0 and 1, or block 1 in both lanes.
ZEB_INLINE __m256i source_for(const uint8_t* p, int m) {
  if (m == 1) return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p + 8 * m)));
}

}  // namespace pack_detail

ZEB_INLINE void pack_rgb_piece(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                               uint8_t* out) {
  using namespace pack_detail;
  const uint8_t* planes[3] = {r, g, b};
  for (int m = 0; m < 3; ++m) {
    __m256i v = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
      const __m256i ctl = _mm256_load_si256(reinterpret_cast<const __m256i*>(controls.c[m][c]));
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(source_for(planes[c], m), ctl));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + PIECE * m), v);
  }
}

#else

ZEB_INLINE void pack_rgb_piece(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                               uint8_t* out) {
  for (int q = 0; q < PIECE; ++q) {
    out[3 * q] = r[q];
    out[3 * q + 1] = g[q];
    out[3 * q + 2] = b[q];
  }
}

#endif

}  // namespace Lumora
