/*
 * Copies a rectangle row by row, computing offsets in ptrdiff_t so that row times stride does not
 * overflow int.
 */
#include "utils/buffer_utils.h"

#include <cstring>

void opt_memcpy_rect(uint8_t* dst, int row_bytes, int rows, int dst_stride, const uint8_t* src,
                     int src_stride) {
  if (row_bytes <= 0 || rows <= 0) return;
  for (int r = 0; r < rows; ++r)
    std::memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride,
                src + static_cast<ptrdiff_t>(r) * src_stride, static_cast<size_t>(row_bytes));
}
