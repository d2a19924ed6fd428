#pragma once

#include <cstdint>
#include <cstring>

namespace Lumora {

// A channel's gamma curve: output sample = lut[input sample]. Any address.
struct gamma_correction_params_t {
  uint8_t lut[256];
  // One block compare: a byte-by-byte one costs a frame's check as much as
  // the check it spares.
  bool operator==(const gamma_correction_params_t& o) const {
    return std::memcmp(lut, o.lut, sizeof lut) == 0;
  }
};

// Maps every row through the table, each over its width rounded up to 128.
// In place allowed. 3/4: in/out stride not a positive multiple of 128;
// 9/10: in/out buffer not 128-byte aligned.
[[nodiscard]] int gamma_correction(int width, int height, int in_stride, int out_stride,
                                   const gamma_correction_params_t& params, uint8_t* in_buf,
                                   uint8_t* out_buf);

}  // namespace Lumora
