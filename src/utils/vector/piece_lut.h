#pragma once

// Byte lookup through a 256-entry table on the kernel set's registers.

#include <cstdint>

#include "utils/vector/piece.h"
#include "utils/vector/reg.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

using zeb_scaler::VReg;

// Byte lookup through a 256-entry table, prepared once and applied to
// registers (64 bytes with AVX-512, 32 elsewhere).
class PieceLut {
 public:
  explicit PieceLut(const uint8_t (&lut)[256]);
  VReg lookup(VReg x) const;

 private:
#if defined(__AVX512VBMI__)
  // The table as four registers: entries 0-63, 64-127, 128-191, 192-255.
  __m512i quarter_[4];
#elif defined(__AVX2__)
  // Sixteen 16-entry tables, each in both 128-bit lanes: entry l of table h
  // is lut[16h + l] XOR lut[16(h - 1) + l] (h not 0 or 8), so that the
  // XOR of tables 0..h (or 8..h) gives row h of the 16 x 16 table.
  __m256i diff_[16];
#elif defined(LUMORA_NEON)
  // The table as four 64-entry quarters for the four-register lookup.
  uint8x16x4_t quarter_[4];
#else
  const uint8_t* lut_;
#endif
};

#if defined(__AVX512VBMI__)

inline PieceLut::PieceLut(const uint8_t (&lut)[256]) {
  for (int q = 0; q < 4; ++q) quarter_[q] = _mm512_loadu_si512(lut + 64 * q);
}

// Each byte permutation over two registers is a 128-entry lookup by the low
// seven bits; the top bit picks the half of the table.
ZEB_INLINE VReg PieceLut::lookup(VReg x) const {
  const __m512i low = _mm512_permutex2var_epi8(quarter_[0], x, quarter_[1]);
  const __m512i high = _mm512_permutex2var_epi8(quarter_[2], x, quarter_[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

#elif defined(__AVX2__)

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
ZEB_INLINE VReg PieceLut::lookup(VReg x) const {
  const __m256i vx = reinterpret_cast<__m256i>(x);
  const __m256i step = _mm256_set1_epi8(16);
  __m256i y = vx;
  __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
  for (int h = 0; h < 16; ++h) {
    acc[h / 8] = _mm256_xor_si256(acc[h / 8], _mm256_shuffle_epi8(diff_[h], y));
    y = _mm256_sub_epi8(y, step);
  }
  return reinterpret_cast<VReg>(_mm256_blendv_epi8(acc[0], acc[1], vx));
}

#elif defined(LUMORA_NEON)

inline PieceLut::PieceLut(const uint8_t (&lut)[256]) {
  for (int q = 0; q < 4; ++q) quarter_[q] = vld1q_u8_x4(lut + 64 * q);
}

// Quarter q answers x - 64q below 64; every other index lies past the
// quarter and leaves the lane as the previous lookups set it.
ZEB_INLINE Vect256 PieceLut::lookup(Vect256 x) const {
  auto one = [this](uint8x16_t v) {
    uint8x16_t r = vqtbl4q_u8(quarter_[0], v);
    for (int q = 1; q < 4; ++q)
      r = vqtbx4q_u8(r, quarter_[q], vsubq_u8(v, vdupq_n_u8(static_cast<uint8_t>(64 * q))));
    return r;
  };
  const PieceLanes l = lanes_of(x);
  return piece_of({one(l.lo), one(l.hi)});
}

#else

inline PieceLut::PieceLut(const uint8_t (&lut)[256]) : lut_(lut) {}

ZEB_INLINE VReg PieceLut::lookup(VReg x) const {
  VReg r;
  for (int i = 0; i < zeb_scaler::REG; ++i) r[i] = lut_[x[i]];
  return r;
}

#endif

LUMORA_KERNELS_END
}  // namespace Lumora
