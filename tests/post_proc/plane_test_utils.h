#pragma once

// Planes, patterns and the scaler probe shared by the frame-operation tests.

#include <cstdint>
#include <utility>
#include <vector>

#include "post_proc/frame_transforms.h"
#include "support/guarded_buffer.h"

namespace lumora_test {

inline int round_up_128(int x) { return (x + 127) & ~127; }

// Deterministic bytes that differ between neighbouring rows, columns and seeds.
inline uint8_t pattern_byte(int x, int y, int seed) {
  uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
               static_cast<uint32_t>(seed) * 0xC2B2AE3Du;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  v ^= v >> 13;
  return static_cast<uint8_t>(v);
}

// Fills the first `width` bytes of every row.
inline void fill_pattern(guarded_plane& p, int width, int seed) {
  for (int y = 0; y < p.rows(); ++y)
    for (int x = 0; x < width; ++x) p.row(y)[x] = pattern_byte(x, y, seed);
}

// Source pixel (x, y) of visible output pixel (x, y) after rotating a w x h
// plane clockwise.
inline std::pair<int, int> rotated_source(Lumora::Rotate r, int x, int y, int w, int h) {
  switch (r) {
    case Lumora::Rotate::CW_90: return {y, h - 1 - x};
    case Lumora::Rotate::CW_180: return {w - 1 - x, h - 1 - y};
    case Lumora::Rotate::CW_270: return {w - 1 - y, x};
    default: return {x, y};
  }
}

}  // namespace lumora_test
