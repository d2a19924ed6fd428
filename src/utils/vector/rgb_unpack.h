#pragma once

// The split of 32 RGB888 pixels into three planes.

#include <cstdint>

#include "utils/kernel_variant.h"
#include "utils/vector/piece.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

// Splits 96 bytes of R, G, B triples (any address) into 32 bytes of each
// plane (32-byte aligned): plane c byte q = in[3q + c].
#if defined(__AVX512VBMI__)

namespace unpack_detail {

// Per plane, the byte of the 96 input bytes (64 in the first register, 32
// in the second) that each of its 32 outputs takes.
struct unpack_indices {
  alignas(64) uint8_t i[3][64];
};

constexpr unpack_indices make_unpack_indices() {
  unpack_indices t{};
  for (int c = 0; c < 3; ++c)
    for (int q = 0; q < 32; ++q) t.i[c][q] = static_cast<uint8_t>(3 * q + c);
  return t;
}

inline constexpr unpack_indices indices = make_unpack_indices();

}  // namespace unpack_detail

// One two-register byte permutation per plane.
ZEB_INLINE void unpack_rgb_piece(const uint8_t* in, uint8_t* r, uint8_t* g, uint8_t* b) {
  using namespace unpack_detail;
  constexpr __mmask64 half = 0xFFFFFFFFu;  // 32 bytes: the last third, and one plane's output
  const __m512i lo = _mm512_loadu_si512(in);
  const __m512i hi = _mm512_maskz_loadu_epi8(half, in + 64);
  uint8_t* planes[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    const __m512i v = _mm512_permutex2var_epi8(lo, _mm512_load_si512(indices.i[c]), hi);
    _mm512_mask_storeu_epi8(planes[c], half, v);
  }
}

#elif defined(__AVX2__)

namespace unpack_detail {

// Each 128-bit half of a source register holds one 16-byte block of the
// half's 48 input bytes; the vpshufb controls pick, per source block and
// plane, the bytes of that plane (0x80, which writes 0, elsewhere). Both
// halves use the same control: the pattern repeats every 16 pixels.
struct unpack_controls {
  alignas(32) uint8_t c[3][3][32];  // [source block][plane][byte]
};

constexpr unpack_controls make_unpack_controls() {
  unpack_controls t{};
  for (int s = 0; s < 3; ++s)
    for (int c = 0; c < 3; ++c)
      for (int b = 0; b < 32; ++b) {
        const int i = 3 * (b % 16) + c;  // input byte within the half's 48
        t.c[s][c][b] = i / 16 == s ? static_cast<uint8_t>(i % 16) : 0x80;
      }
  return t;
}

inline constexpr unpack_controls controls = make_unpack_controls();

// Blocks s (pixels 0-15) and s + 3 (pixels 16-31) in the two halves.
ZEB_INLINE __m256i source_block(const uint8_t* in, int s) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * s));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48 + 16 * s));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

}  // namespace unpack_detail

ZEB_INLINE void unpack_rgb_piece(const uint8_t* in, uint8_t* r, uint8_t* g, uint8_t* b) {
  using namespace unpack_detail;
  const __m256i src[3] = {source_block(in, 0), source_block(in, 1), source_block(in, 2)};
  uint8_t* planes[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    __m256i v = _mm256_setzero_si256();
    for (int s = 0; s < 3; ++s) {
      const __m256i ctl = _mm256_load_si256(reinterpret_cast<const __m256i*>(controls.c[s][c]));
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(src[s], ctl));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(planes[c]), v);
  }
}

#elif defined(LUMORA_NEON)

// The three-register de-interleaving load, 16 pixels at a time.
ZEB_INLINE void unpack_rgb_piece(const uint8_t* in, uint8_t* r, uint8_t* g, uint8_t* b) {
  for (int h = 0; h < PIECE; h += 16) {
    const uint8x16x3_t v = vld3q_u8(in + 3 * h);
    vst1q_u8(r + h, v.val[0]);
    vst1q_u8(g + h, v.val[1]);
    vst1q_u8(b + h, v.val[2]);
  }
}

#else

ZEB_INLINE void unpack_rgb_piece(const uint8_t* in, uint8_t* r, uint8_t* g, uint8_t* b) {
  for (int q = 0; q < PIECE; ++q) {
    r[q] = in[3 * q];
    g[q] = in[3 * q + 1];
    b[q] = in[3 * q + 2];
  }
}

#endif

LUMORA_KERNELS_END
}  // namespace Lumora
