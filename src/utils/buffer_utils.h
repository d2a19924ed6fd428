#pragma once

#include <cstddef>
#include <cstdint>

// True when the address is a multiple of `alignment`.
template <typename T>
bool is_aligned(T* addr, size_t alignment) {
  return reinterpret_cast<uintptr_t>(addr) % alignment == 0;
}

// Copies `rows` rows of `row_bytes` bytes between two strided areas (strides
// in bytes, no alignment needed). Nothing is copied when either count is not
// positive.
void opt_memcpy_rect(uint8_t* dst, int row_bytes, int rows, int dst_stride, const uint8_t* src,
                     int src_stride);
