/*
 * Converts 4:2:0 frames given as NumPy planes to planar RGB, or scales them to another 4:2:0 size
 * in the same layout. Both paths build a yuv_frame from the arrays with the GIL held, run the
 * library call with it released, and turn its status into an exception after taking it back. The
 * converter's output is copied out of an aligned scratch buffer, the scaler's out of a yuv_frame.
 */
#include "yuv_binding.h"

#include <cstring>
#include <string>

#include "aligned_array.h"
#include "hscaler/zeb_scaler.h"
#include "image_array.h"
#include "io/yuv_file.h"
#include "pipeline/refusal_texts.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_to_rgb.h"
#include "status_text.h"
#include "utils/aligned_buffer.h"
#include "yuv_frame_arrays.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

using namespace Lumora;

// (3, H, W): the R, G and B planes.
py::array_t<uint8_t> to_rgb(py::handle y, py::handle c1, py::handle c2, int layout, int matrix,
                            int range) {
  const Lumora::io::yuv_frame in =
      frame_from_arrays(y, c1, c2, static_cast<yuv420_layout_t>(layout));
  const uint32_t w = in.frame().res.width, h = in.frame().res.height;
  const uint32_t pitch = static_cast<uint32_t>(round_up_to_mulNVEC(size_t{w}));
  // Row length and row count are both rounded up: if the multiple is 32, a 100x50 frame gets
  // planes of 128 x 64 bytes, 24576 for the three.
  const uint32_t lines = static_cast<uint32_t>(round_up_to_mulNVEC(size_t{h}));
  AlignedBuffer<unsigned char> planes;
  if (!reserve(planes, 3 * size_t{pitch} * lines)) throw std::bad_alloc();
  const frame_params_t params{{w, h}, pitch, lines, LUMORA_FORMAT_RGB8_PLANAR};
  py::array_t<uint8_t> result =
      new_aligned_array({3, static_cast<py::ssize_t>(h), static_cast<py::ssize_t>(w)});
  uint8_t* out = result.mutable_data();
  int r = 0;
  {
    py::gil_scoped_release unlocked;
    r = yuv420_to_rgb_planar(in.frame(), params, planes.get(), static_cast<yuv_matrix_t>(matrix),
                             static_cast<yuv_range_t>(range));
    // Drops the padding: in that example row 2 of plane 1 is read at (64 + 2) * 128 = 8448 and
    // written at (50 + 2) * 100 = 5200. A refused frame skips the copy.
    for (uint32_t k = 0; r == 0 && k < 3; ++k)
      for (uint32_t row = 0; row < h; ++row)
        std::memcpy(out + (size_t{k} * h + row) * w,
                    planes.get() + (size_t{k} * lines + row) * pitch, w);
  }
  if (r == 4) throw py::value_error("a 4:2:0 frame converts from 4x4 to 65535x65535");
  if (r != 0)
    throw py::value_error(std::string("the conversion refused the frame: ") +
                          Lumora::plane_status_text(Lumora::plane_op::yuv420_to_rgb_planar, r));
  return result;
}

py::tuple scale(py::handle y, py::handle c1, py::handle c2, int layout, int out_w, int out_h,
                int options) {
  const Lumora::io::yuv_frame in =
      frame_from_arrays(y, c1, c2, static_cast<yuv420_layout_t>(layout));
  if (out_w < 1 || out_h < 1 || out_w > 65535 || out_h > 65535)
    throw py::value_error("size must be 1x1 to 65535x65535");
  // The query first, on the output's geometry alone: a refused size allocates nothing.
  size_t offsets[3];
  size_t total = 0;
  // A copy, so clearing its first plane pointer to ask for the work size leaves the input frame
  // intact.
  yuv420_frame_t query = in.frame();
  query.planes[0] = nullptr;
  int r =
      yuv420_scale(query, Lumora::io::yuv420_geometry(in.layout(), out_w, out_h, offsets, total),
                   options, nullptr, 0);
  Lumora::io::yuv_frame out;
  if (r >= 0) out = Lumora::io::yuv_frame(in.layout(), out_w, out_h);
  {
    py::gil_scoped_release unlocked;
    // r changes meaning here: the byte count from the query goes in, the scaler's status comes
    // out. A negative query result skips this block and reaches the error below.
    if (r >= 0) {
      AlignedBuffer<unsigned char> work;
      r = reserve(work, static_cast<size_t>(r))
              ? yuv420_scale(in.frame(), out.frame(), options, work.get(), static_cast<unsigned>(r))
              : res_BADMEMBUF;
    }
  }
  if (r != res_OK)
    throw py::value_error(
        "cannot scale the frame " + std::to_string(in.width()) + "x" + std::to_string(in.height()) +
        " to " + std::to_string(out_w) + "x" + std::to_string(out_h) + ": " +
        (r == res_BADSCALEPARM ? Lumora::yuv420_refusal_text(in.width(), in.height(), out_w, out_h)
                               : Lumora::scaler_status_text(r)));
  return arrays_from_frame(out);
}

}  // namespace

void bind_yuv(py::module_& m) {
  m.def("yuv420_to_rgb", &to_rgb, py::arg("y"), py::arg("c1"), py::arg("c2"), py::arg("layout"),
        py::arg("matrix"), py::arg("range"));
  m.def("yuv420_scale", &scale, py::arg("y"), py::arg("c1"), py::arg("c2"), py::arg("layout"),
        py::arg("out_width"), py::arg("out_height"), py::arg("options"));
  // Callers pass these values as layout, which both functions cast back to the enum.
  m.attr("YUV420_NV12") = static_cast<int>(LUMORA_YUV420_NV12);
  m.attr("YUV420_I420") = static_cast<int>(LUMORA_YUV420_I420);
}

}  // namespace lumora_py
