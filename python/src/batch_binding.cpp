#include "batch_binding.h"

#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "aligned_array.h"
#include "frame_runner.h"
#include "image_array.h"
#include "out_array.h"
#include "signal_poll.h"
#include "view_binding.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

// The workers of this process, kept across batches so their buffers stay
// allocated; one batch at a time.
struct batch_workers {
  process_identity owner = this_process();
  std::mutex mutex;
  std::vector<std::unique_ptr<native_state>> workers;

  void grow(size_t n) {
    while (workers.size() < n) workers.push_back(std::make_unique<native_state>());
  }
};

// Called with the GIL held. Never destroyed (threads may outlive the
// module); a forked child leaves the inherited set alone, as its mutex may
// be held by a thread that does not exist there, and makes its own.
batch_workers& the_workers() {
  static batch_workers* w = new batch_workers;
  if (w->owner != this_process()) w = new batch_workers;
  return *w;
}

// One frame of a batch: an (H, W, 3) RGB image, or a frame of any pixel
// format over buffers (the package's Frame), whose buffers are released
// with it, under the GIL.
struct batch_input {
  image_array image;
  std::unique_ptr<held_view> frame;

  Lumora::frame_view view() const {
    return frame ? frame->view : Lumora::rgb888_view(nullptr, image.width, image.height, 0);
  }
};

// A frame record is the tuple (buffers, format, width, height, strides,
// offsets, matrix, range, bits, packing); anything else is an image.
batch_input describe_input(py::handle item, const std::string& what) {
  batch_input in;
  if (!py::isinstance<py::tuple>(item)) {
    in.image = describe_image(item, 3, 3, what.c_str());
    return in;
  }
  const auto r = py::reinterpret_borrow<py::tuple>(item);
  try {
    in.frame = std::make_unique<held_view>(view_of_buffers(
        r[0].cast<py::tuple>(), r[1].cast<std::string>(), r[2].cast<int>(), r[3].cast<int>(),
        r[4].cast<std::vector<py::ssize_t>>(), r[5].cast<std::vector<py::ssize_t>>(),
        r[6].cast<int>(), r[7].cast<int>(), r[8].cast<int>(), r[9].cast<int>()));
  } catch (const py::value_error& e) {
    throw py::value_error(what + ": " + e.what());
  } catch (const py::type_error& e) {
    throw py::type_error(what + ": " + e.what());
  }
  return in;
}

std::string run_input(native_state& w, const batch_input& in, const Lumora::pipeline_settings& s,
                      const out_frame& dst) {
  if (!in.frame) return run_into(w, in.image, s, dst);
  return write_result(w, s, dst, [&](const Lumora::pipeline_settings& how, uint8_t* to) {
    return w.pipeline.run(in.frame->view, how, to).reason;
  });
}

py::array process_batch(const py::sequence& images, int out_w, int out_h, int rotate, bool planar,
                        int mode, int pad, int edge, const py::bytes& wb, const py::bytes& lut,
                        const py::object& tensor, int threads, const py::object& out,
                        const std::string& packed, const std::array<int, 5>& raw) {
  if (threads < 1)
    throw py::value_error("threads must be positive, got " + std::to_string(threads));
  Lumora::pipeline_settings s =
      frame_settings(out_w, out_h, rotate, planar, mode, pad, edge, wb, lut, tensor);
  set_packed_output(s, packed);
  s.black_level = raw[0];
  s.raw_gains = {raw[1], raw[2], raw[3]};
  s.demosaic = raw[4] == 1 ? Lumora::demosaic_method::quad : Lumora::demosaic_method::mhc;
  const auto n = static_cast<py::ssize_t>(py::len(images));
  std::vector<batch_input> inputs;
  inputs.reserve(static_cast<size_t>(n));
  for (py::ssize_t i = 0; i < n; ++i) {
    inputs.push_back(
        describe_input(images[static_cast<size_t>(i)], "images[" + std::to_string(i) + "]"));
  }
  // A result still to be allocated is allocated only for frames that can
  // all be processed (with out given, the others are written as documented).
  for (py::ssize_t i = 0; out.is_none() && i < n; ++i) {
    const Lumora::pipeline_result refused =
        Lumora::FramePipeline::check(inputs[static_cast<size_t>(i)].view(), s);
    if (!refused.ok())
      throw py::value_error("images[" + std::to_string(i) + "]: " + refused.reason);
  }
  const py::array result = result_for(s, out, {n});
  std::vector<out_frame> frames;
  for (py::ssize_t i = 0; i < n; ++i) frames.push_back(frame_at(result, i));

  std::vector<std::string> errors(static_cast<size_t>(n));
  batch_workers& pool = the_workers();
  signal_poll signals;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(pool.mutex);
    const size_t count = std::min<size_t>(static_cast<size_t>(threads), static_cast<size_t>(n));
    pool.grow(count);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    // The calling thread, worker 0, also asks for signals between its
    // frames: after Ctrl-C every worker stops at its next frame.
    auto work = [&](native_state& w, bool polls) {
      std::lock_guard<std::mutex> own(w.mutex);
      for (size_t i = next++; i < inputs.size() && !stop; i = next++) {
        errors[i] = run_input(w, inputs[i], s, frames[i]);
        if (polls && signals.poll()) stop = true;
      }
    };
    // A thread the system refuses leaves its share to the others.
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < count; ++k) {
      try {
        helpers.emplace_back(work, std::ref(*pool.workers[k]), false);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (n > 0) work(*pool.workers[0], true);
    for (std::thread& t : helpers) t.join();
  }
  if (signals.raised()) throw py::error_already_set();
  for (py::ssize_t i = 0; i < n; ++i) {
    const std::string& e = errors[static_cast<size_t>(i)];
    if (!e.empty()) throw py::value_error("images[" + std::to_string(i) + "]: " + e);
  }
  return result;
}

}  // namespace

void bind_batch(py::module_& m) {
  m.def("process_batch", &process_batch, py::arg("images"), py::arg("out_width"),
        py::arg("out_height"), py::arg("rotate"), py::arg("planar"), py::arg("mode"),
        py::arg("pad"), py::arg("edge"), py::arg("wb"), py::arg("lut"), py::arg("tensor"),
        py::arg("threads"), py::arg("out"), py::arg("packed"), py::arg("raw"));
}

}  // namespace lumora_py
