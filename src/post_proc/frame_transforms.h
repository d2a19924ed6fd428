#pragma once

// Geometric operations on one plane of 8-bit samples. Except for copy and
// the NONE rotation, they work on whole 128-byte vectors: strides must be
// positive multiples of 128, buffers 128-byte aligned, and every row is
// processed up to its width rounded up to 128.

#include <cstdint>

#include <lumora/lumora_common.h>

namespace Lumora {

// Clockwise rotations.
enum class Rotate : int {
  NONE = 0,
  CW_90 = 1,
  CW_180 = 2,
  CW_270 = 3,
  MAX = 4,  // count; not a direction
};

// Copies height rows of width bytes. 1: width > in_stride; 2: width > out_stride.
[[nodiscard]] int copy(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                       uint8_t* out_buf);

// Mirrors each row over its width rounded up to 128: output byte j = input
// byte round_up_width - 1 - j. In place allowed. 1/2: in/out stride, 3/4:
// in/out alignment.
[[nodiscard]] int flip_horizontally(int width, int height, int in_stride, int out_stride,
                                    uint8_t* in_buf, uint8_t* out_buf);

// Output row y = input row height - 1 - y. In place allowed. 1: bad stride or
// alignment.
[[nodiscard]] int flip_vertically(int width, int height, int in_stride, int out_stride,
                                  uint8_t* in_buf, uint8_t* out_buf);

// Output row y byte x = input row x byte y, over the input rounded up to 128
// in both directions. 1: bad stride or alignment.
[[nodiscard]] int transpose(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                            uint8_t* out_buf);

// Rotates clockwise. out_offset receives where the visible pixels start in
// each output row (out_stride minus the visible length after CW_90 and
// CW_180, else 0). 1: bad stride or alignment (out_offset unchanged).
[[nodiscard]] int rotate(int width, int height, int in_stride, int out_stride, int& out_offset,
                         Rotate rotate, uint8_t* in_buf, uint8_t* out_buf);

// 45..134: CW_90, 135..224: CW_180, 225..314: CW_270, anything else NONE.
Rotate degrees_to_rotate_direction(int orientation_degrees);

frame_params_t transpose_frame_params(const frame_params_t& params);
frame_params_t rotate_frame_params(Rotate rotate, const frame_params_t& params);

}  // namespace Lumora
