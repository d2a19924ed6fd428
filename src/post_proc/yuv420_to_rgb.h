#pragma once

// 4:2:0 YUV to the processor's three RGB planes.
//
// Each chroma sample serves its 2 x 2 block of luma samples: sample (x, y)
// takes U and V at (x >> 1, y >> 1). With u = U - 128, v = V - 128, `>>` an
// arithmetic shift (floor) and every result clamped to 0..255:
//
//   matrix, range     c            R            G                  B
//   BT.601 limited    298 (Y - 16) c + 409 v    c - 100 u - 208 v  c + 516 u
//   BT.709 limited    298 (Y - 16) c + 459 v    c -  55 u - 136 v  c + 541 u
//   BT.601 full       256 Y        c + 359 v    c -  88 u - 183 v  c + 454 u
//   BT.709 full       256 Y        c + 403 v    c -  48 u - 120 v  c + 475 u
//
// and each channel is (that sum + 128) >> 8, e.g. R = (c + 409 v + 128) >> 8.

#include <cstdint>

#include <lumora/lumora_common.h>

namespace Lumora {

enum yuv_matrix_t : uint8_t {
  LUMORA_YUV_BT601 = 0,
  LUMORA_YUV_BT709 = 1,
  LUMORA_YUV_MATRIX_MAX = 2,  // number of matrices
};

enum yuv_range_t : uint8_t {
  LUMORA_YUV_LIMITED = 0,    // Y 16..235, U and V 16..240
  LUMORA_YUV_FULL = 1,       // every component 0..255
  LUMORA_YUV_RANGE_MAX = 2,  // number of ranges
};

// Converts `in` to the three planes of a LUMORA_FORMAT_RGB8_PLANAR frame at
// out (plane k at out + k x num_scanlines x stride), the processor's input.
// Every row of each plane is written over its width rounded up to 128, each
// byte by the formula above from the input bytes at its position; rows from
// the height on are untouched. Each input row is read up to its row bytes
// (W for Y, ceil(W / 2) for U and V, 2 x ceil(W / 2) for NV12's UV) rounded
// up to 128.
//
// Codes, in the order of the checks (nothing written on failure): 1 unknown
// layout, 2 unknown matrix, 3 unknown range, 4 width or height outside 4 to
// 65535, 5 an input plane missing, not 128-byte aligned, or its stride not
// valid for its row bytes (yuv420_stride_valid), 6 out_params not
// LUMORA_FORMAT_RGB8_PLANAR of the input's width and height, 7 out stride
// not valid for the width or num_scanlines not a multiple of 128 of at least
// the height, 8 out not 128-byte aligned.
[[nodiscard]] int yuv420_to_rgb_planar(const yuv420_frame_t& in, const frame_params_t& out_params,
                                       uint8_t* out, yuv_matrix_t matrix, yuv_range_t range);

}  // namespace Lumora
