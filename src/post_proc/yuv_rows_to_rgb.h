#pragma once

// 4:2:2 and 4:4:4 YUV to the processor's three RGB planes, with the 4:2:0
// arithmetic of yuv420_to_rgb.h: each luma sample (x, y) takes U and V of
// row y at x >> 1 (4:2:2) or at x (4:4:4).

#include "post_proc/yuv420_kernels.h"
#include "post_proc/yuv420_to_rgb.h"

namespace Lumora {

// Writes the three planes at out (plane k at out + k x num_scanlines x
// stride) over each row's width rounded up to 128; reads each input row up
// to its samples rounded up to 128. Codes (nothing written on failure):
// 1 unknown matrix, 2 unknown range, 3 width or height outside 4 to 65535,
// 4 an input plane missing, not 128-byte aligned or its stride not valid for
// its samples (yuv420_stride_valid), 5 out_params not
// LUMORA_FORMAT_RGB8_PLANAR of the input's size, 6 out stride or
// num_scanlines not valid, 7 out not 128-byte aligned.
[[nodiscard]] int yuv_rows_to_rgb_planar(const yuv_rows_t& in, const frame_params_t& out_params,
                                         uint8_t* out, yuv_matrix_t matrix, yuv_range_t range);

}  // namespace Lumora
