/*
 * Lays out planes in a work buffer: row sizes are rounded up to whole vectors, fit_buffer provides
 * the bytes, and the returned frame points into the buffer without owning it, so refitting to
 * another size invalidates it.
 */
#include "pipeline/work_planes.h"

#include <cstring>

#include "post_proc/yuv420_frame.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

bool fit_buffer(work_buffer& b, size_t size) {
  if (b.get() != nullptr && b.size() == size) return true;
  if (b.resize(size, zeb_scaler::NVEC) != 0) return false;
  std::memset(b.get(), 0, size);
  return true;
}

planar_frame planes_in(work_buffer& b, int w, int h) {
  const uint32_t stride = zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(w));
  const uint32_t lines = zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(h));
  // Widening the stride first keeps the product in size_t; 100x50 takes 3 x 128 x 128 = 49152
  // bytes.
  if (!fit_buffer(b, 3 * size_t{stride} * lines)) return {};
  return {b.get(), w, h, stride, lines};
}

yuv420_frame_t yuv_planes_in(work_buffer& b, yuv420_layout_t layout, int w, int h) {
  yuv420_frame_t f{{static_cast<uint32_t>(w), static_cast<uint32_t>(h)}, layout, {}, {}};
  size_t offsets[3] = {};
  size_t total = 0;
  for (int k = 0; k < yuv420_plane_count(layout); ++k) {
    f.strides[k] = zeb_scaler::round_up_to_mulNVEC(yuv420_row_bytes(f, k));
    // Offsets wait here until the buffer is fitted, since fitting may move it.
    offsets[k] = total;
    total += size_t{f.strides[k]} * yuv420_plane_rows(f, k);
  }
  if (!fit_buffer(b, total)) return f;
  for (int k = 0; k < yuv420_plane_count(layout); ++k) f.planes[k] = b.get() + offsets[k];
  return f;
}

}  // namespace Lumora
