#include "yuv_frame_arrays.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "aligned_array.h"
#include "image_array.h"
#include "post_proc/yuv420_frame.h"

namespace py = pybind11;

namespace lumora_py {

using namespace Lumora;

namespace {

std::string shape_text(int rows, int cols) {
  return "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
}

// Copies an image array of `rows` x `row_bytes` bytes (a 2-D array, or a 3-D
// one whose channels interleave along the row) into plane k of the frame.
void copy_plane(const image_array& a, const yuv420_frame_t& f, int k) {
  const uint32_t row_bytes = yuv420_row_bytes(f, k);
  // Rows whose bytes lie one after the other are copied whole.
  const bool contiguous_rows =
      a.col_stride == a.channels && (a.channels == 1 || a.chan_stride == 1);
  for (uint32_t y = 0; y < yuv420_plane_rows(f, k); ++y) {
    uint8_t* dst = f.planes[k] + size_t{f.strides[k]} * y;
    if (contiguous_rows) {
      std::memcpy(dst, a.data + static_cast<py::ssize_t>(y) * a.row_stride, row_bytes);
      continue;
    }
    for (uint32_t i = 0; i < row_bytes; ++i) {
      const int x = static_cast<int>(i) / a.channels;
      const int c = static_cast<int>(i) % a.channels;
      dst[i] = a.plane(c)[static_cast<py::ssize_t>(y) * a.row_stride + x * a.col_stride];
    }
  }
}

// Compares bytes, not samples: for a 5x5 Y, NV12 chroma passes as (3, 6) or as (3, 3, 2), since
// both have 6 bytes per row.
void check_shape(const image_array& a, int rows, int row_bytes, const char* what) {
  if (a.height != rows || a.width * a.channels != row_bytes)
    throw py::value_error(std::string(what) + " must be " +
                          shape_text(rows, row_bytes / a.channels) +
                          (a.channels == 2 ? " pairs" : "") + " for this frame, got " +
                          shape_text(a.height, a.width));
}

// The array as rows of bytes: NV12 pairs (rows, samples, 2) whose bytes lie
// one after the other become (rows, 2 x samples).
image_array byte_rows(const image_array& a) {
  if (a.channels != 2 || a.col_stride != 2 || a.chan_stride != 1) return a;
  // Only the description changes; the data pointer and row stride stay, and no pixel is moved.
  image_array flat = a;
  flat.width = 2 * a.width;
  flat.channels = 1;
  flat.col_stride = 1;
  flat.chan_stride = 0;
  return flat;
}

}  // namespace

Lumora::io::yuv_frame frame_from_arrays(py::handle y, py::handle c1, py::handle c2,
                                        yuv420_layout_t layout, bool rows_anywhere) {
  const bool nv12 = layout == LUMORA_YUV420_NV12;
  const image_array ya = describe_image(y, 1, 1, "y");
  if (ya.width < 1 || ya.height < 1 || ya.width > 65535 || ya.height > 65535)
    throw py::value_error("y must be 1x1 to 65535x65535, got " + shape_text(ya.height, ya.width));
  const image_array a1 = describe_image(c1, 1, nv12 ? 2 : 1, nv12 ? "uv" : "u");
  yuv420_frame_t view{
      {static_cast<uint32_t>(ya.width), static_cast<uint32_t>(ya.height)}, layout, {}, {}};
  check_shape(a1, static_cast<int>(yuv420_plane_rows(view, 1)),
              static_cast<int>(yuv420_row_bytes(view, 1)), nv12 ? "uv" : "u");
  image_array a2;
  if (!nv12) {
    a2 = describe_image(c2, 1, 1, "v");
    check_shape(a2, static_cast<int>(yuv420_plane_rows(view, 2)),
                static_cast<int>(yuv420_row_bytes(view, 2)), "v");
  }
  // Planes the library can read where they are are used in place, when all are.
  const image_array* arrays[3] = {&ya, &a1, &a2};
  bool in_place = true;
  bool rows_of_bytes = true;
  for (int k = 0; k < yuv420_plane_count(layout); ++k) {
    const image_array rows = byte_rows(*arrays[k]);
    in_place = in_place && readable_in_place(rows, 0);
    // Rows one after the other, each holding its bytes (not overlapping).
    rows_of_bytes = rows_of_bytes && (rows.col_stride == 1 || rows.width == 1) &&
                    rows.channels == 1 && rows.row_stride >= rows.width &&
                    rows.row_stride <= INT32_MAX;
    view.planes[k] = const_cast<uint8_t*>(rows.data);
    view.strides[k] = rows_of_bytes ? static_cast<uint32_t>(rows.row_stride) : 0;
  }
  if (in_place) return Lumora::io::yuv_frame(view);
  // Rows of bytes at any address: the pipeline reads them band by band from
  // their rows (reading nothing past a row's bytes) unless the layout tells
  // it to read whole vectors in place, which only readable_in_place vouches for.
  if (rows_anywhere && rows_of_bytes && !yuv420_planes_valid(view))
    return Lumora::io::yuv_frame(view);
  Lumora::io::yuv_frame frame(layout, ya.width, ya.height);
  const yuv420_frame_t& f = frame.frame();
  {
    py::gil_scoped_release unlocked;
    copy_plane(ya, f, 0);
    copy_plane(a1, f, 1);
    if (!nv12) copy_plane(a2, f, 2);
  }
  return frame;
}

py::tuple arrays_from_frame(const Lumora::io::yuv_frame& frame) {
  const yuv420_frame_t& f = frame.frame();
  const int n = yuv420_plane_count(f.layout);
  py::tuple planes(n);
  for (int k = 0; k < n; ++k) {
    const uint32_t rows = yuv420_plane_rows(f, k), row = yuv420_row_bytes(f, k);
    py::array_t<uint8_t> a =
        new_aligned_array({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(row)});
    uint8_t* out = a.mutable_data();
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(out + size_t{row} * y, f.planes[k] + size_t{f.strides[k]} * y, row);
    planes[k] = a;
  }
  return planes;
}

}  // namespace lumora_py
