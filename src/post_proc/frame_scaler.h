#pragma once

// The image scaler behind the conventions of the plane operations: 0 for
// success, small positive codes, 128-byte alignment checks and a scratch
// buffer sized beforehand. Both calls stretch the whole input over the whole
// output, each axis independently.

#include <cstddef>
#include <cstdint>

#include <lumora/post_proc/scaler_edge.h>

namespace Lumora {

// Work memory a frame_scaler call with these sizes needs. 0, or 1 (outputs
// untouched) when the scaler refuses the sizes. Without an edge: compliant.
[[nodiscard]] int frame_scaler_get_scratch_params(int in_width, int in_height, int out_width,
                                                  int out_height, int in_stride, int out_stride,
                                                  size_t& scratch_size, size_t& scratch_alignment);
[[nodiscard]] int frame_scaler_get_scratch_params(int in_width, int in_height, int out_width,
                                                  int out_height, int in_stride, int out_stride,
                                                  size_t& scratch_size, size_t& scratch_alignment,
                                                  scaler_edge edge);

// Scales one plane. 3/4: in/out stride not a positive multiple of 128; 5/6/7:
// in/out/scratch buffer not 128-byte aligned (a null scratch counts as
// aligned); 9: scratch smaller than needed, or the sizes refused; 1: the
// scaling failed (the output may be partly written). Without an edge:
// compliant.
[[nodiscard]] int frame_scaler(int in_width, int in_height, int out_width, int out_height,
                               int in_stride, int out_stride, uint8_t* in_buf, uint8_t* out_buf,
                               uint8_t* scratch, size_t scratch_size);
[[nodiscard]] int frame_scaler(int in_width, int in_height, int out_width, int out_height,
                               int in_stride, int out_stride, uint8_t* in_buf, uint8_t* out_buf,
                               uint8_t* scratch, size_t scratch_size, scaler_edge edge);

}  // namespace Lumora
