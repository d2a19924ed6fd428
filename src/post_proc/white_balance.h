#pragma once

#include <cstdint>

namespace Lumora {

// One channel's correction: y = min(255, min(255, (max(x - sub, 0) * gain)
// >> (shift & 7)) + add).
struct white_balance_params_t {
  uint8_t sub;
  uint8_t add;
  uint8_t gain;
  uint8_t shift;
  bool operator==(const white_balance_params_t&) const = default;
};

// Applies the correction to every row, each over its width rounded up to
// 128. In place allowed. 1/2: in/out stride not a positive multiple of 128;
// 3/4: in/out buffer not 128-byte aligned.
[[nodiscard]] int white_balance(int width, int height, int in_stride, int out_stride,
                                const white_balance_params_t& params, uint8_t* in_buf,
                                uint8_t* out_buf);

}  // namespace Lumora
