/*
 * Drops non-positive counts, which would become huge as size_t, then copies through the table of
 * the kernel set that is active at the time of the call.
 */
#include "utils/buffer_utils.h"

#include "utils/kernel_sets.h"
#include "utils/plane_copy_kernels.h"

LUMORA_KERNEL_TABLE(plane_copy_kernels_t, plane_copy_kernels, active_plane_copy_kernels)

void opt_memcpy_rect(uint8_t* dst, int row_bytes, int rows, int dst_stride, const uint8_t* src,
                     int src_stride) {
  if (row_bytes <= 0 || rows <= 0) return;
  active_plane_copy_kernels().copy_rows(dst, dst_stride, src, src_stride,
                                        static_cast<size_t>(row_bytes), static_cast<size_t>(rows));
}
