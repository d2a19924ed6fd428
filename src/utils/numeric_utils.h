#pragma once

#include <cstddef>

// True when x is positive and a multiple of y (y > 0).
template <typename T>
constexpr bool is_pos_multiple(T x, size_t y) {
  return x > 0 && static_cast<size_t>(x) % y == 0;
}
