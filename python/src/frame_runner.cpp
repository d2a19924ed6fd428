#include "frame_runner.h"

#include <cstring>
#include <string_view>

#include "aligned_array.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

// The processor reads three planes of `lines` rows (a multiple of 128) each.
constexpr size_t LINES_MULTIPLE = 128;

void copy_exact(const py::bytes& from, void* to, size_t size, const char* what) {
  const std::string_view v = from;
  if (v.size() != size)
    throw py::value_error(std::string(what) + " must hold " + std::to_string(size) + " bytes");
  std::memcpy(to, v.data(), size);
}

}  // namespace

lumora_tool::process_settings frame_settings(int out_w, int out_h, int rotate, bool planar,
                                             int mode, int pad, int edge, const py::bytes& wb,
                                             const py::bytes& lut) {
  lumora_tool::process_settings s;
  s.out_width = out_w;
  s.out_height = out_h;
  s.rotate_degrees = rotate;
  s.rgb888 = !planar;
  s.mode = static_cast<Lumora::scale_mode>(mode);
  s.pad = static_cast<Lumora::pad_mode>(pad);
  s.edge = static_cast<Lumora::scaler_edge>(edge);
  copy_exact(wb, s.wb.data(), sizeof s.wb, "wb");
  copy_exact(lut, s.gamma.data(), sizeof s.gamma, "lut");
  if (out_w < 1 || out_h < 1 || out_w > 65535 || out_h > 65535)
    throw py::value_error("size " + std::to_string(out_w) + "x" + std::to_string(out_h) +
                          " is outside 1x1 to 65535x65535");
  return s;
}

py::array_t<uint8_t> result_array(const lumora_tool::process_settings& s,
                                  const std::vector<py::ssize_t>& leading) {
  std::vector<py::ssize_t> shape = leading;
  const py::ssize_t w = s.out_width, h = s.out_height;
  const std::vector<py::ssize_t> frame =
      s.rgb888 ? std::vector<py::ssize_t>{h, w, 3} : std::vector<py::ssize_t>{3, h, w};
  shape.insert(shape.end(), frame.begin(), frame.end());
  return new_aligned_array(shape);
}

std::string run_frame(native_state& st, const image_array& img,
                      const lumora_tool::process_settings& s, uint8_t* out) {
  lumora_tool::planar_frame frame{const_cast<uint8_t*>(img.data), img.width, img.height,
                                  static_cast<uint32_t>(img.row_stride), 0};
  if (readable_in_place(img, LINES_MULTIPLE)) {
    frame.lines = static_cast<uint32_t>(img.chan_stride / img.row_stride);
  } else {
    const size_t pitch = round_up_vector(static_cast<size_t>(img.width));
    const size_t lines = round_up_vector(static_cast<size_t>(img.height));
    if (!reserve(st.planes, 3 * pitch * lines)) return "out of memory for the input planes";
    copy_to_planes(img, 3, st.planes.get(), pitch, lines);
    frame = {st.planes.get(), img.width, img.height, static_cast<uint32_t>(pitch),
             static_cast<uint32_t>(lines)};
  }
  std::string error;
  st.pipeline.run_planes(frame, out, s, error);
  return error;
}

}  // namespace lumora_py
