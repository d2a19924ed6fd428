#pragma once

// The pipeline's work memory: three planes as the processor reads them, in
// buffers that a pipeline keeps across frames of one geometry.

#include <cstddef>
#include <cstdint>

#include "lumora_common.h"
#include "utils/aligned_buffer.h"

namespace Lumora {

using work_buffer = AlignedBuffer<unsigned char>;

// Three planes of width x height: plane k at planes + k * lines * stride,
// 128-byte aligned; stride and lines multiples of 128 covering the sizes.
struct planar_frame {
  uint8_t* planes = nullptr;
  int width = 0;
  int height = 0;
  uint32_t stride = 0;
  uint32_t lines = 0;

  uint8_t* plane(int k) const { return planes + static_cast<size_t>(k) * lines * stride; }
};

// The buffer holding exactly `size` bytes, 128-byte aligned: a buffer of
// that size is kept as it is, one of any other size replaced by a zeroed
// one (the kernels read rows up to whole vectors, and no byte of the heap
// may decide an output). False when out of memory.
bool fit_buffer(work_buffer& b, size_t size);

// Three planes of w x h in `b` (fit_buffer's); planes null when out of memory.
planar_frame planes_in(work_buffer& b, int w, int h);

// A 4:2:0 frame of w x h in `b`: each plane's rows rounded up to 128 bytes,
// one plane after the other; planes null when out of memory.
yuv420_frame_t yuv_planes_in(work_buffer& b, yuv420_layout_t layout, int w, int h);

}  // namespace Lumora
