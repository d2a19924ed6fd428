/*
 * Derives plane counts, row bytes, row counts and packed size from a frame's layout and
 * resolution, and checks addresses and strides against them. The frame check walks only the planes
 * its layout uses, so an I420 frame needs a third plane and an NV12 frame does not.
 */
#include "post_proc/yuv420_frame.h"

#include <cstdint>

#include "hscaler/zeb_hscaler.h"
#include "utils/buffer_utils.h"
#include "utils/numeric_utils.h"

namespace Lumora {

int yuv420_plane_count(yuv420_layout_t layout) {
  switch (layout) {
    case LUMORA_YUV420_NV12: return 2;
    case LUMORA_YUV420_I420: return 3;
    default: return 0;
  }
}

uint32_t yuv420_row_bytes(const yuv420_frame_t& frame, int k) {
  if (k == 0) return frame.res.width;
  const uint32_t cw = yuv420_chroma_width(frame.res.width);
  // Row bytes, not samples: at width 5 a chroma row has 3 samples, so NV12 gives 6 bytes and I420
  // gives 3.
  return frame.layout == LUMORA_YUV420_NV12 ? 2 * cw : cw;
}

uint32_t yuv420_plane_rows(const yuv420_frame_t& frame, int k) {
  return k == 0 ? frame.res.height : yuv420_chroma_height(frame.res.height);
}

uint64_t yuv420_packed_size(uint32_t width, uint32_t height) {
  // Widening one factor first keeps 65535 x 65535 from wrapping in 32 bits.
  return uint64_t{width} * height +
         2 * uint64_t{yuv420_chroma_width(width)} * yuv420_chroma_height(height);
}

bool yuv420_stride_valid(uint32_t stride, uint32_t row_bytes) {
  return stride <= INT32_MAX && is_pos_multiple(stride, zeb_scaler::NVEC) && stride >= row_bytes;
}

bool yuv420_planes_valid(const yuv420_frame_t& frame) {
  const int n = yuv420_plane_count(frame.layout);
  if (n == 0) return false;
  for (int k = 0; k < n; ++k) {
    if (!frame.planes[k] || !is_aligned(frame.planes[k], zeb_scaler::NVEC)) return false;
    if (!yuv420_stride_valid(frame.strides[k], yuv420_row_bytes(frame, k))) return false;
  }
  return true;
}

}  // namespace Lumora
