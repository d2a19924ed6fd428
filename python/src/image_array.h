#pragma once

// A uint8 numpy image, (H, W) or (H, W, C), seen as C planes, and the two
// ways the library gets at them: in place when the planes already have the
// library's layout, otherwise one copy into aligned planes.

#include <pybind11/numpy.h>

#include <cstdint>

#include "utils/aligned_buffer.h"

namespace lumora_py {

struct image_array {
  pybind11::array array;  // keeps the memory alive
  int height = 0;
  int width = 0;
  int channels = 0;
  const uint8_t* data = nullptr;
  pybind11::ssize_t row_stride = 0;   // bytes between rows
  pybind11::ssize_t col_stride = 0;   // bytes between pixels of a row
  pybind11::ssize_t chan_stride = 0;  // bytes between channels of a pixel

  const uint8_t* plane(int k) const { return data + k * chan_stride; }
};

// Checks the object and describes it: TypeError unless a numpy uint8 array,
// ValueError for the wrong number of dimensions or channels (what: the
// argument's name in the message). A 2-D array has one channel.
image_array describe_image(pybind11::handle obj, int min_channels, int max_channels,
                           const char* what);

// True when plane k of the image can be read in place as rows of `pitch`
// bytes, plane k at plane(0) + k * plane_bytes (plane_bytes 0: any spacing),
// each row read up to its width rounded up to 128: aligned start, rows one
// pitch apart, pitch a multiple of 128 and the whole read footprint inside
// memory the array's owner holds.
bool readable_in_place(const image_array& img, size_t plane_bytes_multiple);

// True when the image is RGB888 rows the processor reads in place: three
// channels interleaved (R, G, B triples of adjacent bytes), rows a whole
// number of pixels apart (a crop of a wider array included); stride_pixels
// is then that number.
bool packed_rgb_rows(const image_array& img, uint32_t& stride_pixels);

// Copies the image into `planes` planes of `pitch` x `lines` (pitch a
// multiple of 128, lines >= height), plane k from channel min(k, C - 1);
// each row's bytes past the width up to the pitch are zeroed. Call without
// the GIL.
void copy_to_planes(const image_array& img, int planes, uint8_t* dst, size_t pitch, size_t lines);

// Grows the buffer when it is smaller than size; false when out of memory.
bool reserve(AlignedBuffer<unsigned char>& buf, size_t size);

}  // namespace lumora_py
