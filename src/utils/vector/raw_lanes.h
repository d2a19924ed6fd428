#pragma once

// 16-bit lanes of raw sensor rows: sixteen samples of a row widened to
// 16-bit lanes from each packing, the even and odd bytes of a row as two
// lane sets, and sixteen lanes narrowed back to bytes. Samples are read in
// little-endian order whatever the host's; every load reads exactly the
// bytes its contract names, at any address.

#include <bit>
#include <cstdint>
#include <cstring>

#include "utils/vector/piece16.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

// The bytes of a 16-bit lane read as little-endian words.
ZEB_INLINE VectH256 from_little_endian(VectH256 w) {
  if constexpr (std::endian::native == std::endian::big) return w >> 8 | w << 8;
  return w;
}

// Bytes p[0..15], one to a lane.
ZEB_INLINE VectH256 load_widened_bytes(const uint8_t* p) {
  Vect128 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, VectH256);
}

// The 16 little-endian words at p (bytes p[0..31]).
ZEB_INLINE VectH256 load_words(const uint8_t* p) {
  VectH256 w;
  std::memcpy(&w, p, sizeof w);
  return from_little_endian(w);
}

// Bytes p[0..31] as lanes: even[k] = p[2k], odd[k] = p[2k + 1].
struct EvenOdd16 {
  VectSH256 even;
  VectSH256 odd;
};
ZEB_INLINE EvenOdd16 split_even_odd(const uint8_t* p) {
  const VectH256 w = load_words(p);
  return {reinterpret_cast<VectSH256>(w & 0xFF), reinterpret_cast<VectSH256>(w >> 8)};
}

// Lane k (k < 8) is lo[2k] | lo[2k + 1] << 8 over the bytes of a, lane
// 8 + k the same over the bytes of b, where lo = I...: two byte pairs picked
// from each of two 16-byte loads (the groups of a packed row).
template <int... I>
ZEB_INLINE VectH256 pick_byte_pairs(const uint8_t* a, const uint8_t* b) {
  static_assert(sizeof...(I) == 16);
  Vect128 x;
  Vect128 y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  const Vect128 px = __builtin_shufflevector(x, x, I...);
  const Vect128 py = __builtin_shufflevector(y, y, I...);
  return from_little_endian(reinterpret_cast<VectH256>(
      __builtin_shufflevector(px, py, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                              18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31)));
}

// Sixteen lanes, each at most 255, as bytes in lane order.
ZEB_INLINE Vect128 narrow_to_bytes(VectH256 v) { return __builtin_convertvector(v, Vect128); }

LUMORA_KERNELS_END
}  // namespace Lumora
