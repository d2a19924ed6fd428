/*
 * Checks a caller's numpy array and reduces each frame in it to a raw pointer, three extents and
 * byte strides, so that results can be written without touching Python objects. checked_out comes
 * first, then whole_frame or frame_at on the array it returns. A frame holds no reference, so that
 * array must outlive it. Where processor_writable is false, copy_into spreads a packed result over
 * the strides.
 */
#include "out_array.h"

#include <cstring>
#include <string>

#include "aligned_array.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

std::string shape_text(const py::ssize_t* shape, size_t n) {
  std::string t = "(";
  for (size_t i = 0; i < n; ++i) t += (i ? ", " : "") + std::to_string(shape[i]);
  return t + (n == 1 ? ",)" : ")");
}

out_frame frame_from(const py::array& out, size_t first_axis, uint8_t* data) {
  out_frame f;
  f.data = data;
  f.item_size = static_cast<size_t>(out.itemsize());
  for (size_t k = 0; k < 3; ++k) {
    f.shape[k] = out.shape(first_axis + k);
    f.strides[k] = out.strides(first_axis + k);
  }
  return f;
}

}  // namespace

bool out_frame::processor_writable() const {
  const auto item = static_cast<py::ssize_t>(item_size);
  // For a uint8 frame of shape (224, 224, 3) the strides must be 672, 3 and 1; a crop of a wider
  // array fails on strides[0].
  return vector_aligned(data) && strides[2] == item && strides[1] == shape[2] * item &&
         strides[0] == shape[1] * shape[2] * item;
}

py::array checked_out(py::handle out, const std::vector<py::ssize_t>& shape,
                      const py::dtype& dtype) {
  if (!py::isinstance<py::array>(out))
    throw py::type_error("out must be a numpy array, got " +
                         std::string(py::str(py::type::handle_of(out).attr("__name__"))));
  auto a = py::reinterpret_borrow<py::array>(out);
  if (!a.dtype().equal(dtype))
    throw py::type_error("out must have dtype " + std::string(py::str(dtype.attr("name"))) +
                         ", got " + std::string(py::str(a.dtype().attr("name"))));
  const auto nd = static_cast<size_t>(a.ndim());
  // The ranks are compared first, which keeps both indexes in the loop within range.
  bool same = nd == shape.size();
  for (size_t k = 0; same && k < nd; ++k) same = a.shape(k) == shape[k];
  if (!same)
    throw py::value_error("out must have shape " + shape_text(shape.data(), shape.size()) +
                          ", got " + shape_text(a.shape(), nd));
  if (!a.writeable()) throw py::value_error("out must be writable");
  // Outer axes may have gaps, but copy_into moves each innermost run with one memcpy.
  if (a.strides(nd - 1) != a.itemsize())
    throw py::value_error("out must have a contiguous innermost axis");
  return a;
}

out_frame whole_frame(const py::array& out) {
  return frame_from(out, 0, static_cast<uint8_t*>(const_cast<void*>(out.data())));
}

out_frame frame_at(const py::array& out, py::ssize_t index) {
  auto* base = static_cast<uint8_t*>(const_cast<void*>(out.data()));
  // The index is not checked here, so it must lie within the first axis.
  return frame_from(out, 1, base + index * out.strides(0));
}

void copy_into(const uint8_t* packed, const out_frame& dst) {
  const size_t row = static_cast<size_t>(dst.shape[2]) * dst.item_size;
  for (py::ssize_t a = 0; a < dst.shape[0]; ++a)
    for (py::ssize_t b = 0; b < dst.shape[1]; ++b) {
      // A float32 frame of shape (3, 224, 224) takes 672 copies of 896 bytes; packed advances
      // without gaps while the destination follows its strides.
      std::memcpy(dst.data + a * dst.strides[0] + b * dst.strides[1], packed, row);
      packed += row;
    }
}

}  // namespace lumora_py
