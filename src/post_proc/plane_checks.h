#pragma once

// The argument checks shared by the whole-vector plane operations.

#include <cstdint>

#include "hscaler/zeb_hscaler.h"
#include "utils/buffer_utils.h"
#include "utils/numeric_utils.h"

namespace Lumora {

// 0 when both strides are positive multiples of 128 and both buffers are
// 128-byte aligned; otherwise the number of the first failed test: 1 in
// stride, 2 out stride, 3 in buffer, 4 out buffer. Each operation turns the
// number into its own code.
inline int first_failed_plane_check(int in_stride, int out_stride, const uint8_t* in_buf,
                                    const uint8_t* out_buf) {
  if (!is_pos_multiple(in_stride, zeb_scaler::NVEC)) return 1;
  if (!is_pos_multiple(out_stride, zeb_scaler::NVEC)) return 2;
  if (!is_aligned(in_buf, zeb_scaler::NVEC)) return 3;
  if (!is_aligned(out_buf, zeb_scaler::NVEC)) return 4;
  return 0;
}

}  // namespace Lumora
