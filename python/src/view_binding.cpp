/*
 * Turns Python buffers plus a format name, size, strides and offsets into a frame_view whose plane
 * pointers lie inside those buffers. view_of_buffers() settles format, size and sample layout
 * first, since row sizes depend on them, then takes hold of the buffers and checks each plane's
 * byte range before storing its pointer. No pixels are copied, so the returned held_view has to
 * live as long as its view is read.
 */
#include "view_binding.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

std::string frame_text(const std::string& format, int width, int height) {
  return format + " " + std::to_string(width) + "x" + std::to_string(height);
}

// The formats whose sample depth and packing the caller may choose.
bool bayer(Lumora::pixel_format f) {
  return f == Lumora::pixel_format::bayer_bggr || f == Lumora::pixel_format::bayer_rggb ||
         f == Lumora::pixel_format::bayer_grbg || f == Lumora::pixel_format::bayer_gbrg;
}

}  // namespace

held_buffer::held_buffer(py::handle obj) {
  if (!PyObject_CheckBuffer(obj.ptr()))
    throw py::type_error(std::string("a frame's buffer must support the buffer protocol, got ") +
                         py::str(py::type::of(obj).attr("__name__")).cast<std::string>());
  // Read-only and contiguous; the view never writes through it.
  if (PyObject_GetBuffer(obj.ptr(), &m_view, PyBUF_SIMPLE) != 0) {
    // The failed request left a Python error set; it is dropped so that the ValueError thrown next
    // is the one reported.
    PyErr_Clear();
    throw py::value_error(
        "a frame's buffer must be contiguous bytes (np.ascontiguousarray makes "
        "an array so)");
  }
  m_held = true;
}

held_view view_of_buffers(const py::tuple& buffers, const std::string& format, int width,
                          int height, const std::vector<py::ssize_t>& strides,
                          const std::vector<py::ssize_t>& offsets, int matrix, int range, int bits,
                          int packing) {
  held_view h;
  Lumora::frame_view& v = h.view;
  if (!Lumora::pixel_format_from_name(format.c_str(), v.format))
    throw py::value_error("unknown pixel format '" + format + "'; the formats are " +
                          Lumora::pixel_format_names());
  if (width < 1 || height < 1 || width > 65535 || height > 65535)
    throw py::value_error("the " + frame_text(format, width, height) +
                          " frame is outside 1x1 to 65535x65535");
  v.width = width;
  v.height = height;
  v.bits = bits;
  v.packing = packing == 1 ? Lumora::raw_packing::mipi : Lumora::raw_packing::none;
  if (!bayer(v.format) && (bits != 8 || packing != 0))
    throw py::value_error("bits and packing describe Bayer samples; " + format +
                          " is not a Bayer format");
  // The row size is computed from the fields set above; 0 marks a pair of bits and packing that
  // Bayer rows can't have.
  if (bayer(v.format) && Lumora::frame_view_row_bytes(v, 0) == 0)
    throw py::value_error(frame_text(format, width, height) + ": bits=" + std::to_string(bits) +
                          (packing == 1 ? " with packing='mipi'" : "") +
                          ": Bayer samples hold 8 bits, 9 to 16 in 16-bit containers, or 10 or "
                          "12 MIPI-packed");
  const int planes = Lumora::pixel_format_planes(v.format);
  const auto n = static_cast<size_t>(planes);
  if (buffers.size() != 1 && buffers.size() != n)
    throw py::value_error(format + " has " + std::to_string(planes) + " planes; got " +
                          std::to_string(buffers.size()) + " buffers");
  if ((!strides.empty() && strides.size() != n) || (!offsets.empty() && offsets.size() != n))
    throw py::value_error(format + " has " + std::to_string(planes) +
                          " planes: give one stride and one offset per plane");
  h.buffers.reserve(buffers.size());
  for (py::handle b : buffers) h.buffers.emplace_back(b);
  size_t next = 0;  // one buffer: where the next plane starts by default
  for (int k = 0; k < planes; ++k) {
    const size_t row = Lumora::frame_view_row_bytes(v, k);
    const size_t rows = Lumora::pixel_format_rows(v.format, k, height);
    const py::ssize_t given = strides.empty() ? 0 : strides[static_cast<size_t>(k)];
    if (given < 0)
      throw py::value_error(format + " plane " + std::to_string(k) + ": a negative stride");
    const size_t stride = given == 0 ? row : static_cast<size_t>(given);
    const held_buffer& b = h.buffers[buffers.size() == 1 ? 0 : static_cast<size_t>(k)];
    // Without offsets, planes in a shared buffer follow each other, while a plane with its own
    // buffer starts at byte 0.
    const py::ssize_t off = offsets.empty()
                                ? (buffers.size() == 1 ? static_cast<py::ssize_t>(next) : 0)
                                : offsets[static_cast<size_t>(k)];
    const size_t size = b.size();
    const std::string plane = frame_text(format, width, height) + " plane " + std::to_string(k);
    if (stride < row)
      throw py::value_error(plane + ": a stride of " + std::to_string(stride) +
                            " bytes cannot hold rows of " + std::to_string(row) + " bytes");
    // The last row needs just its own bytes, not a full stride: 3 rows of 6 bytes at stride 8 from
    // offset 0 end at 2 * 8 + 6 = 22.
    const size_t end = static_cast<size_t>(off) + (rows - 1) * stride + row;
    // A negative offset is tested first, as end was computed from it as an unsigned number.
    if (off < 0 || end > size)
      throw py::value_error(plane + " needs bytes " + std::to_string(off) + " to " +
                            std::to_string(end) + " of its buffer, which holds " +
                            std::to_string(size));
    v.planes[k] = b.data() + off;
    v.strides[k] = stride;
    // Unlike end, this counts the last row's full stride: a 640x480 first plane with one byte per
    // sample and tight rows puts the next plane at 480 * 640 = 307200.
    next = static_cast<size_t>(off) + rows * stride;
  }
  v.matrix = static_cast<Lumora::yuv_matrix_t>(matrix);
  v.range = static_cast<Lumora::yuv_range_t>(range);
  return h;
}

}  // namespace lumora_py
