#include "yuv_binding.h"

#include <string>

#include "aligned_array.h"
#include "hscaler/zeb_scaler.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_to_rgb.h"
#include "tool_errors.h"
#include "yuv_frame.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

const char* conversion_error(int code) {
  switch (code) {
    case 2: return "unknown matrix";
    case 3: return "unknown range";
    case 4: return "width or height outside 4 to 65535";
    default: return "the frame does not meet the conversion's layout rules";
  }
}

// (3, H, W) planes, or (H, W, 3) pixels with planar false.
py::array_t<uint8_t> yuv420_to_rgb(py::handle planes, int matrix, int range, bool planar) {
  const yuv_planes p = describe_yuv(planes);
  const size_t pitch = round_up_vector(static_cast<size_t>(p.width));
  const size_t lines = round_up_vector(static_cast<size_t>(p.height));
  py::array_t<uint8_t> result = new_aligned_array(
      planar ? std::vector<py::ssize_t>{3, p.height, p.width}
             : std::vector<py::ssize_t>{p.height, p.width, 3});
  uint8_t* out = result.mutable_data();
  int code = 0;
  {
    py::gil_scoped_release unlocked;
    AlignedBuffer<unsigned char> in_storage;
    AlignedBuffer<unsigned char> rgb;
    Lumora::yuv420_frame_t frame{};
    if (!yuv_frame_of(p, in_storage, frame) || !reserve(rgb, 3 * pitch * lines)) {
      code = -1;
    } else {
      const Lumora::frame_params_t params{
          {static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height)},
          static_cast<uint32_t>(pitch), static_cast<uint32_t>(lines), Lumora::LUMORA_FORMAT_RGB8_PLANAR};
      code = Lumora::yuv420_to_rgb_planar(frame, params, rgb.get(),
                                          static_cast<Lumora::yuv_matrix_t>(matrix),
                                          static_cast<Lumora::yuv_range_t>(range));
      for (int k = 0; k < 3 && code == 0; ++k) {
        const uint8_t* plane = rgb.get() + k * pitch * lines;
        if (planar)
          store_plane(plane, pitch, 0, 1, p.width, p.height,
                      out + static_cast<size_t>(k) * p.width * p.height);
        else
          store_plane(plane, pitch, k, 3, p.width, p.height, out);
      }
    }
  }
  if (code < 0) throw std::bad_alloc();
  if (code != 0) throw py::value_error(std::string("cannot convert the frame: ") + conversion_error(code));
  return result;
}

py::tuple yuv420_scale(py::handle planes, int out_w, int out_h, int options) {
  const yuv_planes p = describe_yuv(planes);
  const auto geometry = [&](int r) {
    return "cannot scale the " + std::to_string(p.width) + "x" + std::to_string(p.height) +
           " frame to " + std::to_string(out_w) + "x" + std::to_string(out_h) + ": " +
           (r == res_BADSCALEPARM ? "each side must be 7 to 65535 pixels, within the scaler's "
                                    "64x zoom and 16x shrink"
                                  : lumora_tool::scaler_result_text(r));
  };
  if (out_w < 1 || out_h < 1 || out_w > 65535 || out_h > 65535)
    throw py::value_error(geometry(res_BADSCALEPARM));
  const int n = yuv_plane_count(p.layout);
  std::vector<py::array_t<uint8_t>> results;
  std::vector<uint8_t*> outs;
  for (int k = 0; k < n; ++k) {
    results.push_back(new_aligned_array(
        {yuv_rows(out_h, k), yuv_row_bytes(p.layout, out_w, k)}));
    outs.push_back(results.back().mutable_data());
  }
  int r = res_OK;
  {
    py::gil_scoped_release unlocked;
    AlignedBuffer<unsigned char> in_storage;
    AlignedBuffer<unsigned char> out_storage;
    AlignedBuffer<unsigned char> work;
    Lumora::yuv420_frame_t in{};
    Lumora::yuv420_frame_t out{};
    if (!yuv_frame_of(p, in_storage, in) ||
        !yuv_frame_alloc(p.layout, out_w, out_h, out_storage, out)) {
      r = res_BADMEMBUF;
    } else {
      Lumora::yuv420_frame_t query = in;
      query.planes[0] = nullptr;
      r = Lumora::yuv420_scale(query, out, options, nullptr, 0);
      if (r >= 0) {
        r = reserve(work, static_cast<size_t>(r))
                ? Lumora::yuv420_scale(in, out, options, work.get(), static_cast<unsigned>(work.size()))
                : res_BADMEMBUF;
      }
      for (int k = 0; k < n && r == res_OK; ++k)
        store_plane(out.planes[k], out.strides[k], 0, 1, yuv_row_bytes(p.layout, out_w, k),
                    yuv_rows(out_h, k), outs[k]);
    }
  }
  if (r == res_BADMEMBUF) {
    PyErr_SetString(PyExc_MemoryError, geometry(r).c_str());
    throw py::error_already_set();
  }
  if (r != res_OK) throw py::value_error(geometry(r));
  py::tuple t(n);
  for (int k = 0; k < n; ++k) t[k] = results[k];
  return t;
}

}  // namespace

void bind_yuv(py::module_& m) {
  m.def("yuv420_to_rgb", &yuv420_to_rgb, py::arg("planes"), py::arg("matrix"), py::arg("range"),
        py::arg("planar"));
  m.def("yuv420_scale", &yuv420_scale, py::arg("planes"), py::arg("out_width"),
        py::arg("out_height"), py::arg("options"));
  m.attr("MATRIX_BT601") = static_cast<int>(Lumora::LUMORA_YUV_BT601);
  m.attr("MATRIX_BT709") = static_cast<int>(Lumora::LUMORA_YUV_BT709);
  m.attr("RANGE_LIMITED") = static_cast<int>(Lumora::LUMORA_YUV_LIMITED);
  m.attr("RANGE_FULL") = static_cast<int>(Lumora::LUMORA_YUV_FULL);
}

}  // namespace lumora_py
