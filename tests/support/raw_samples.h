#pragma once

// Raw sensor samples laid out in a packing bit by bit, each bit where the
// packing's description puts it: 8-bit bytes, 16-bit little-endian
// containers, MIPI RAW10 (bytes 0-3 the high 8 bits of pixels 0-3, byte 4
// their low 2 bits, pixel k in bits 2k and 2k + 1) and RAW12 (bytes 0-1 the
// high 8 bits, byte 2 the low 4 bits, pixel 0 in bits 0-3).

#include <cstddef>
#include <cstdint>

namespace lumora_test {

inline void put_bit(uint8_t* row, size_t byte, int bit, int on) {
  row[byte] = static_cast<uint8_t>((row[byte] & ~(1 << bit)) | (on << bit));
}

// Sample x of a row holding v, every bit of the container or group that
// the sample owns written; mipi false for 8 bits and containers.
inline void pack_raw_sample(uint8_t* row, int x, int v, int bits, bool mipi) {
  for (int b = 0; b < (!mipi && bits == 8 ? 8 : 16); ++b) {
    const int on = (v >> b) & 1;
    if (!mipi) {
      put_bit(row, bits == 8 ? x : 2 * x + b / 8, b % 8, on);
    } else if (bits == 10 && b < 10) {
      const size_t group = 5 * (x / 4);
      if (b >= 2)
        put_bit(row, group + x % 4, b - 2, on);
      else
        put_bit(row, group + 4, 2 * (x % 4) + b, on);
    } else if (bits == 12 && b < 12) {
      const size_t group = 3 * (x / 2);
      if (b >= 4)
        put_bit(row, group + x % 2, b - 4, on);
      else
        put_bit(row, group + 2, 4 * (x % 2) + b, on);
    }
  }
}

}  // namespace lumora_test
