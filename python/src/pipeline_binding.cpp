#include "pipeline_binding.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "aligned_array.h"
#include "frame_pipeline.h"
#include "image_array.h"
#include "yuv_frame_arrays.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

using lumora_tool::process_settings;

// The processor reads three planes of `lines` rows (a multiple of 128) each.
constexpr size_t LINES_MULTIPLE = 128;

// What one process's frames run on. A forked child inherits a copy whose
// pool thread does not exist there (and whose mutex may be held by a thread
// that does not exist either), so each process builds its own.
struct native_state {
  pid_t owner = getpid();
  std::mutex mutex;  // one frame at a time per processor
  lumora_tool::frame_pipeline pipeline;
  AlignedBuffer<unsigned char> planes;
};

class pipeline {
 public:
  pipeline() = default;
  pipeline(const pipeline&) = delete;
  pipeline& operator=(const pipeline&) = delete;
  // A state inherited through fork is left alone: destroying it would join
  // a thread of another process.
  ~pipeline() {
    if (m_state->owner != getpid()) static_cast<void>(m_state.release());
  }

  // wb: 12 bytes, (sub, add, gain, shift) for R, G, B; lut: 768 bytes, the
  // R, G and B tables.
  py::array_t<uint8_t> process(py::handle rgb, int out_w, int out_h, int rotate, bool planar,
                               int mode, int pad, const py::bytes& wb, const py::bytes& lut) {
    const image_array img = describe_image(rgb, 3, 3, "rgb");
    const process_settings s = settings(out_w, out_h, rotate, planar, mode, pad, wb, lut);
    py::array_t<uint8_t> result = output_array(s);
    uint8_t* out = result.mutable_data();
    native_state& st = state();
    std::string error;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> lock(st.mutex);
      error = run(st, img, s, out);
    }
    if (!error.empty()) throw py::value_error(error);
    return result;
  }

  // A 4:2:0 frame the tool's way: scaled in YUV, converted, the processor at 1:1.
  py::array_t<uint8_t> process_yuv(py::handle y, py::handle c1, py::handle c2, int layout,
                                   int matrix, int range, int out_w, int out_h, int rotate,
                                   bool planar, const py::bytes& wb, const py::bytes& lut) {
    lumora_tool::yuv_input how;
    how.raw = true;
    how.layout = static_cast<Lumora::yuv420_layout_t>(layout);
    how.matrix = static_cast<Lumora::yuv_matrix_t>(matrix);
    how.range = static_cast<Lumora::yuv_range_t>(range);
    const lumora_tool::yuv_frame in = frame_from_arrays(y, c1, c2, how.layout);
    const process_settings s = settings(out_w, out_h, rotate, planar, 0, 0, wb, lut);
    py::array_t<uint8_t> result = output_array(s);
    uint8_t* out = result.mutable_data();
    native_state& st = state();
    std::string error;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> lock(st.mutex);
      st.pipeline.run_yuv(in, how, out, s, error);
    }
    if (!error.empty()) throw py::value_error(error);
    return result;
  }

 private:
  // This process's state; called with the GIL held, so threads of a forked
  // child replace the inherited one once.
  native_state& state() {
    if (m_state->owner != getpid()) {
      static_cast<void>(m_state.release());  // see ~pipeline
      m_state = std::make_unique<native_state>();
    }
    return *m_state;
  }

  static process_settings settings(int out_w, int out_h, int rotate, bool planar, int mode, int pad,
                                   const py::bytes& wb, const py::bytes& lut) {
    process_settings s;
    s.out_width = out_w;
    s.out_height = out_h;
    s.rotate_degrees = rotate;
    s.rgb888 = !planar;
    s.mode = static_cast<Lumora::scale_mode>(mode);
    s.pad = static_cast<Lumora::pad_mode>(pad);
    copy_exact(wb, s.wb.data(), sizeof s.wb, "wb");
    copy_exact(lut, s.gamma.data(), sizeof s.gamma, "lut");
    if (out_w < 1 || out_h < 1 || out_w > 65535 || out_h > 65535)
      throw py::value_error("size " + std::to_string(out_w) + "x" + std::to_string(out_h) +
                            " is outside 1x1 to 65535x65535");
    return s;
  }

  static py::array_t<uint8_t> output_array(const process_settings& s) {
    const py::ssize_t w = s.out_width, h = s.out_height;
    return new_aligned_array(s.rgb888 ? std::vector<py::ssize_t>{h, w, 3} : std::vector<py::ssize_t>{3, h, w});
  }

  static void copy_exact(const py::bytes& from, void* to, size_t size, const char* what) {
    const std::string_view v = from;
    if (v.size() != size)
      throw py::value_error(std::string(what) + " must hold " + std::to_string(size) + " bytes");
    std::memcpy(to, v.data(), size);
  }

  static std::string run(native_state& st, const image_array& img, const process_settings& s,
                         uint8_t* out) {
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

  std::unique_ptr<native_state> m_state = std::make_unique<native_state>();
};

py::bytes gamma_lut(double g) {
  const Lumora::gamma_correction_params_t p = lumora_tool::gamma_lut(g);
  return py::bytes(reinterpret_cast<const char*>(p.lut), sizeof p.lut);
}

}  // namespace

void bind_pipeline(py::module_& m) {
  py::class_<pipeline>(m, "Pipeline")
      .def(py::init<>())
      .def("process", &pipeline::process, py::arg("rgb"), py::arg("out_width"),
           py::arg("out_height"), py::arg("rotate"), py::arg("planar"), py::arg("mode"),
           py::arg("pad"), py::arg("wb"),
           py::arg("lut"))
      .def("process_yuv", &pipeline::process_yuv, py::arg("y"), py::arg("c1"), py::arg("c2"),
           py::arg("layout"), py::arg("matrix"), py::arg("range"), py::arg("out_width"),
           py::arg("out_height"), py::arg("rotate"), py::arg("planar"), py::arg("wb"),
           py::arg("lut"));
  m.def("gamma_lut", &gamma_lut, py::arg("gamma"),
        "The 256-entry table round(255 * (x / 255)^(1 / gamma)) as bytes.");
}

}  // namespace lumora_py
