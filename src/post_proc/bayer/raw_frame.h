#pragma once

// Raw sensor frames: one plane of a colour filter array in one of the four
// Bayer orders, 8 bits per sample, 16-bit little-endian containers of 9 to
// 16 significant low bits, or MIPI CSI-2 packed RAW10 / RAW12, at any
// address and stride. The settings turn its samples into 8 bits (black
// level, reduction, raw gains) and say how it is demosaicked.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Lumora {

// Named for the frame's top-left 2x2 cell read row by row.
enum class bayer_order { bggr, rggb, grbg, gbrg };

// none: 8 bits in a byte, or 9 to 16 bits in a 16-bit little-endian
// container. mipi: RAW10 (4 pixels in 5 bytes: the high 8 bits of each,
// then a byte of their low 2 bits, pixel k in bits 2k and 2k + 1) or RAW12
// (2 pixels in 3 bytes: the high 8 bits of each, then a byte of their low 4
// bits, pixel 0 in bits 0-3).
enum class raw_packing { none, mipi };

// mhc: the 5x5 linear interpolation of Malvar, He and Cutler, a W x H
// frame. quad: each 2x2 cell one pixel of a W/2 x H/2 frame.
enum class demosaic_method { mhc, quad };

struct raw_frame_t {
  const uint8_t* data = nullptr;
  int width = 0;   // even, at least 4
  int height = 0;  // even, at least 4
  size_t stride = 0;
  bayer_order order = bayer_order::rggb;
  int bits = 8;  // 8; 9 to 16 in containers; 10 or 12 packed
  raw_packing packing = raw_packing::none;
};

struct raw_settings_t {
  // Subtracted from every sample, in the sample's own bits; below full scale.
  int black_level = 0;
  // R, G, B in 8.8 fixed point (256 is 1.0), each 0 to MAX_RAW_GAIN.
  std::array<int, 3> gains{{256, 256, 256}};
  demosaic_method demosaic = demosaic_method::mhc;
};

constexpr int MAX_RAW_GAIN = 4096;

// The codes of raw_frame_check; 0 is success.
enum class raw_status : int {
  ok = 0,
  bad_size = 1,      // a side odd, below 4 or above 65535
  bad_bits = 2,      // bits not 8, not 9 to 16 in containers, not 10 or 12 packed
  short_stride = 3,  // the stride cannot hold a row of the packing
  bad_black = 4,     // a black level below 0, or at or above full scale
  bad_gains = 5,     // a gain below 0 or above MAX_RAW_GAIN
};

// The first rule the frame's geometry or the settings break (the data
// pointer is not read), and a sentence for each code.
raw_status raw_frame_check(const raw_frame_t& frame, const raw_settings_t& settings);
const char* raw_status_text(raw_status status);

// Bytes one row of `width` samples takes in the packing (RAW10 rounds up to
// whole groups of 4 pixels); 0 for bits the packing does not hold.
uint64_t raw_row_bytes(int width, int bits, raw_packing packing);

// The size of the RGB frame the demosaic makes.
int demosaicked_width(const raw_frame_t& frame, demosaic_method method);
int demosaicked_height(const raw_frame_t& frame, demosaic_method method);

}  // namespace Lumora
