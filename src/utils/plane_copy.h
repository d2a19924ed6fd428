#pragma once

// Plane copies: copy_rows, the copy of every kernel set (utils/vector/
// block_copy.h has its block moves), behind the frame operation `copy` and,
// through the plane copy table (utils/plane_copy_kernels.h), behind
// opt_memcpy_rect.

#include <cstddef>
#include <cstdint>

#include "utils/kernel_variant.h"
#include "utils/vector/block_copy.h"

LUMORA_KERNELS_BEGIN

// `rows` rows of `row_bytes` bytes between two strided areas (strides in
// bytes, either sign). Rows that lie back to back on both sides are copied as
// one block. Exactly the row bytes are read and written; the areas must not
// overlap.
inline void copy_rows(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
                      size_t row_bytes, size_t rows) {
  if (row_bytes == 0 || rows == 0) return;
  const auto row_stride = static_cast<ptrdiff_t>(row_bytes);
  if (rows > 1 && dst_stride == row_stride && src_stride == row_stride) {
    row_bytes *= rows;
    rows = 1;
  }
  const bool stream = has_streaming_stores && row_bytes * rows >= STREAM_COPY_MIN_BYTES;
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    if (stream)
      stream_bytes(d, s, row_bytes);
    else
      copy_bytes(d, s, row_bytes);
  }
  if (stream) stream_fence();
}

LUMORA_KERNELS_END
