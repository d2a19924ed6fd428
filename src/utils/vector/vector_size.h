#pragma once

// The vector length of the Zeb unit, behind every alignment, stride and row
// rounding of the library and of its front ends.

#include <type_traits>

namespace zeb_scaler {

constexpr int NVEC = 128;

// x rounded up (down) to a multiple of NVEC, in x's own unsigned type.
template <typename T>
constexpr T round_up_to_mulNVEC(T x) {
  static_assert(std::is_unsigned_v<T>, "rounds unsigned sizes only");
  return (x + T{NVEC - 1}) & ~T{NVEC - 1};
}
template <typename T>
constexpr T round_down_to_mulNVEC(T x) {
  static_assert(std::is_unsigned_v<T>, "rounds unsigned sizes only");
  return x & ~T{NVEC - 1};
}

}  // namespace zeb_scaler
