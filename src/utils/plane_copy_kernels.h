#pragma once

// The plane copy of a kernel set, as opt_memcpy_rect reaches it.

#include <cstddef>
#include <cstdint>

struct plane_copy_kernels_t {
  void (*copy_rows)(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                    size_t row_bytes, size_t rows);
};
