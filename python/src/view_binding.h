#pragma once

// A frame of any pixel format over buffers Python holds (numpy arrays,
// bytes, memoryview, mmap, a GStreamer map), read in place and never
// written: one buffer for all planes (at their offsets) or one per plane.

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "pipeline/pipeline.h"

namespace lumora_py {

// One contiguous buffer of an object, released with it.
class held_buffer {
 public:
  explicit held_buffer(pybind11::handle obj);
  held_buffer(const held_buffer&) = delete;
  held_buffer& operator=(const held_buffer&) = delete;
  held_buffer(held_buffer&& o) noexcept : m_view(o.m_view), m_held(o.m_held) { o.m_held = false; }
  ~held_buffer() {
    if (m_held) PyBuffer_Release(&m_view);
  }
  const uint8_t* data() const { return static_cast<const uint8_t*>(m_view.buf); }
  size_t size() const { return static_cast<size_t>(m_view.len); }

 private:
  Py_buffer m_view{};
  bool m_held = false;
};

// The buffers, kept alive while the view is used.
struct held_view {
  std::vector<held_buffer> buffers;
  Lumora::frame_view view;
};

// ValueError naming the format and the numbers for an unknown format, a
// plane count that is not the format's, a stride shorter than a row or a
// plane beyond its buffer; TypeError for an object without the buffer
// protocol or not contiguous. strides, offsets: one per plane; a stride of 0 is the row's
// bytes, and with one buffer the planes follow each other by default.
// bits and packing (0 none, 1 mipi): the samples of a Bayer format, 8 and
// 0 for every other (ValueError otherwise, and for bits the packing does
// not hold).
held_view view_of_buffers(const pybind11::tuple& buffers, const std::string& format, int width,
                          int height, const std::vector<pybind11::ssize_t>& strides,
                          const std::vector<pybind11::ssize_t>& offsets, int matrix, int range,
                          int bits = 8, int packing = 0);

}  // namespace lumora_py
