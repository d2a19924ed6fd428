#pragma once

// `out=` arrays: checked at the door, then seen frame by frame as the
// destination of one result.

#include <pybind11/numpy.h>

#include <array>
#include <cstdint>
#include <vector>

namespace lumora_py {

// One frame's destination: three axes, byte strides, the innermost one the
// element size.
struct out_frame {
  uint8_t* data = nullptr;
  std::array<pybind11::ssize_t, 3> shape{};
  std::array<pybind11::ssize_t, 3> strides{};
  size_t item_size = 0;

  // C order without gaps, starting 128-byte aligned: the processor writes it directly.
  bool processor_writable() const;
};

// TypeError unless `out` is a numpy array of dtype `dtype`; ValueError
// unless it has `shape`, is writable and its innermost axis is contiguous.
pybind11::array checked_out(pybind11::handle out, const std::vector<pybind11::ssize_t>& shape,
                            const pybind11::dtype& dtype);

// The frame of a checked array: all of it, or slot `index` of its first axis.
out_frame whole_frame(const pybind11::array& out);
out_frame frame_at(const pybind11::array& out, pybind11::ssize_t index);

// Copies a C-ordered frame of the destination's shape into it. No GIL needed.
void copy_into(const uint8_t* packed, const out_frame& dst);

}  // namespace lumora_py
