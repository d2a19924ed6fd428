#pragma once

// The RGB888 interleave of 32 pixels of three planes.

#include <cstdint>

#include "utils/kernel_variant.h"
#include "utils/vector/piece.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

// Interleaves 32 pixels of three planes into 96 bytes of R, G, B triples:
// out[3q + c] = plane c byte q. Planes and output at any address.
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
  if (m == 1) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * m)));
}

}  // namespace pack_detail

ZEB_INLINE void pack_rgb_piece(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out) {
  using namespace pack_detail;
  const uint8_t* planes[3] = {r, g, b};
  for (int m = 0; m < 3; ++m) {
    __m256i v = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
      const __m256i ctl = _mm256_load_si256(reinterpret_cast<const __m256i*>(controls.c[m][c]));
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(source_for(planes[c], m), ctl));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + PIECE * m), v);
  }
}

#elif defined(LUMORA_NEON)

// The three-register interleaving store, 16 pixels at a time.
ZEB_INLINE void pack_rgb_piece(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out) {
  for (int h = 0; h < PIECE; h += 16)
    vst3q_u8(out + 3 * h, uint8x16x3_t{{vld1q_u8(r + h), vld1q_u8(g + h), vld1q_u8(b + h)}});
}

#else

ZEB_INLINE void pack_rgb_piece(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out) {
  for (int q = 0; q < PIECE; ++q) {
    out[3 * q] = r[q];
    out[3 * q + 1] = g[q];
    out[3 * q + 2] = b[q];
  }
}

#endif

LUMORA_KERNELS_END
}  // namespace Lumora
