#pragma once

// One checked tensor conversion as the kernels take it: the record resolved
// into the tensor's channel order, strides in effect and float bounds.

#include <cstddef>
#include <cstdint>

#include "post_proc/tensor.h"

namespace Lumora {

struct tensor_job_t {
  tensor_dtype dtype;
  tensor_layout layout;
  bool quantize;  // u8: quantized (i8 always is)
  int width, height;
  const uint8_t* in[3];  // the plane of each tensor channel
  ptrdiff_t in_stride;
  float mean[3], std[3];  // per tensor channel
  float qscale;
  // round_half_even(y / qscale) is clamped to [lo, hi] = the type's range
  // minus the zero point before the zero point is added: the same
  // saturation, with no integer that could overflow.
  float lo, hi;
  int zero_point;
  uint8_t* out;
  ptrdiff_t row_stride, plane_stride;
};

}  // namespace Lumora
