#include "pipeline_binding.h"

#include <pybind11/stl.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "aligned_array.h"
#include "frame_runner.h"
#include "image_array.h"
#include "out_array.h"
#include "pipeline/pipeline.h"
#include "view_binding.h"
#include "yuv_frame_arrays.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

using Lumora::pipeline_settings;

class pipeline {
 public:
  pipeline() = default;
  pipeline(const pipeline&) = delete;
  pipeline& operator=(const pipeline&) = delete;
  // A state inherited through fork is left alone: destroying it would join
  // a thread of another process.
  ~pipeline() {
    if (m_state->owner != this_process()) static_cast<void>(m_state.release());
  }

  // wb: 12 bytes, (sub, add, gain, shift) for R, G, B; lut: 768 bytes, the
  // R, G and B tables.
  // tensor: see frame_settings; out: None or an array for the result.
  py::array process(py::handle rgb, int out_w, int out_h, int rotate, bool planar, int mode,
                    int pad, int edge, const py::bytes& wb, const py::bytes& lut,
                    const py::object& tensor, const py::object& out, int threads) {
    const image_array img = describe_image(rgb, 3, 3, "rgb");
    pipeline_settings s =
        frame_settings(out_w, out_h, rotate, planar, mode, pad, edge, wb, lut, tensor);
    s.threads = threads;
    native_state& st = state();
    checked(st, Lumora::rgb888_view(nullptr, img.width, img.height, 0), s);
    const py::array result = result_for(s, out);
    const out_frame dst = whole_frame(result);
    std::string error;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> lock(st.mutex);
      error = run_into(st, img, s, dst);
    }
    if (!error.empty()) throw py::value_error(error);
    return result;
  }

  // A frame of any pixel format over buffers (view_binding.h); packed: the
  // byte order of a uint8 HWC result ("rgb", "bgr" or a 32-bit order).
  // raw: a Bayer frame's (bits, packing, black level, gain R, gain G, gain
  // B, demosaic: 0 mhc, 1 quad).
  py::array process_view(const py::tuple& buffers, const std::string& format, int width, int height,
                         const std::vector<py::ssize_t>& strides,
                         const std::vector<py::ssize_t>& offsets, int matrix, int range, int out_w,
                         int out_h, int rotate, bool planar, int mode, int pad, int edge,
                         const py::bytes& wb, const py::bytes& lut, const py::object& tensor,
                         const py::object& out, const std::string& packed,
                         const std::array<int, 7>& raw, int threads) {
    const held_view in = view_of_buffers(buffers, format, width, height, strides, offsets, matrix,
                                         range, raw[0], raw[1]);
    pipeline_settings s =
        frame_settings(out_w, out_h, rotate, planar, mode, pad, edge, wb, lut, tensor);
    s.threads = threads;
    set_packed_output(s, packed);
    s.black_level = raw[2];
    s.raw_gains = {raw[3], raw[4], raw[5]};
    s.demosaic = raw[6] == 1 ? Lumora::demosaic_method::quad : Lumora::demosaic_method::mhc;
    return run_view(in.view, s, out);
  }

  // A 4:2:0 frame through the pipeline: scaled in YUV, converted, the processor at 1:1.
  py::array process_yuv(py::handle y, py::handle c1, py::handle c2, int layout, int matrix,
                        int range, int out_w, int out_h, int rotate, bool planar, int mode, int pad,
                        int edge, const py::bytes& wb, const py::bytes& lut,
                        const py::object& tensor, const py::object& out, int threads) {
    const Lumora::io::yuv_frame in =
        frame_from_arrays(y, c1, c2, static_cast<Lumora::yuv420_layout_t>(layout), true);
    const Lumora::frame_view view =
        Lumora::yuv420_view(in.frame(), static_cast<Lumora::yuv_matrix_t>(matrix),
                            static_cast<Lumora::yuv_range_t>(range));
    pipeline_settings s =
        frame_settings(out_w, out_h, rotate, planar, mode, pad, edge, wb, lut, tensor);
    s.threads = threads;
    return run_view(view, s, out);
  }

 private:
  // The view checked (refused before the result exists), then run into the
  // result.
  py::array run_view(const Lumora::frame_view& view, const pipeline_settings& s,
                     const py::object& out) {
    native_state& st = state();
    checked(st, view, s);
    const py::array result = result_for(s, out);
    const out_frame dst = whole_frame(result);
    std::string error;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> lock(st.mutex);
      error = write_result(st, s, dst, [&](const pipeline_settings& how_out, uint8_t* to) {
        return st.pipeline.run(view, how_out, to).reason;
      });
    }
    if (!error.empty()) throw py::value_error(error);
    return result;
  }

  // The frame checked before its result exists, so that a refusal allocates
  // nothing (ValueError with the reason); a frame like the last one this
  // state accepted needs no new check. Called with the GIL held, which
  // guards st.checked.
  static void checked(native_state& st, const Lumora::frame_view& view,
                      const pipeline_settings& s) {
    if (st.checked.output_bytes(view, s) != 0) return;
    const Lumora::pipeline_result r = Lumora::FramePipeline::check(view, s);
    if (!r.ok()) throw py::value_error(r.reason);
    st.checked.keep(view, s, r.output_bytes);
  }

  // This process's state; called with the GIL held, so threads of a forked
  // child replace the inherited one once.
  native_state& state() {
    if (m_state->owner != this_process()) {
      static_cast<void>(m_state.release());  // see ~pipeline
      m_state = std::make_unique<native_state>();
    }
    return *m_state;
  }

  std::unique_ptr<native_state> m_state = std::make_unique<native_state>();
};

py::bytes gamma_lut(double g) {
  const Lumora::gamma_correction_params_t p = Lumora::gamma_lut(g);
  return py::bytes(reinterpret_cast<const char*>(p.lut), sizeof p.lut);
}

}  // namespace

void bind_pipeline(py::module_& m) {
  py::class_<pipeline>(m, "Pipeline")
      .def(py::init<>())
      .def("process", &pipeline::process, py::arg("rgb"), py::arg("out_width"),
           py::arg("out_height"), py::arg("rotate"), py::arg("planar"), py::arg("mode"),
           py::arg("pad"), py::arg("edge"), py::arg("wb"), py::arg("lut"), py::arg("tensor"),
           py::arg("out"), py::arg("threads"))
      .def("process_yuv", &pipeline::process_yuv, py::arg("y"), py::arg("c1"), py::arg("c2"),
           py::arg("layout"), py::arg("matrix"), py::arg("range"), py::arg("out_width"),
           py::arg("out_height"), py::arg("rotate"), py::arg("planar"), py::arg("mode"),
           py::arg("pad"), py::arg("edge"), py::arg("wb"), py::arg("lut"), py::arg("tensor"),
           py::arg("out"), py::arg("threads"))
      .def("process_view", &pipeline::process_view, py::arg("buffers"), py::arg("format"),
           py::arg("width"), py::arg("height"), py::arg("strides"), py::arg("offsets"),
           py::arg("matrix"), py::arg("range"), py::arg("out_width"), py::arg("out_height"),
           py::arg("rotate"), py::arg("planar"), py::arg("mode"), py::arg("pad"), py::arg("edge"),
           py::arg("wb"), py::arg("lut"), py::arg("tensor"), py::arg("out"), py::arg("packed"),
           py::arg("raw"), py::arg("threads"));
  m.def(
      "check_frame",
      [](const py::tuple& buffers, const std::string& format, int width, int height,
         const std::vector<py::ssize_t>& strides, const std::vector<py::ssize_t>& offsets, int bits,
         int packing) {
        static_cast<void>(
            view_of_buffers(buffers, format, width, height, strides, offsets, 0, 0, bits, packing));
      },
      py::arg("buffers"), py::arg("format"), py::arg("width"), py::arg("height"),
      py::arg("strides"), py::arg("offsets"), py::arg("bits"), py::arg("packing"),
      "ValueError or TypeError unless the buffers hold a frame of the format and size.");
  m.def("pixel_format_names", &Lumora::pixel_format_names, "Every pixel format's name.");
  m.attr("EDGE_COMPLIANT") = static_cast<int>(Lumora::scaler_edge::compliant);
  m.attr("EDGE_EXTEND") = static_cast<int>(Lumora::scaler_edge::extend);
  m.def("gamma_lut", &gamma_lut, py::arg("gamma"),
        "The 256-entry table round(255 * (x / 255)^(1 / gamma)) as bytes.");
}

}  // namespace lumora_py
