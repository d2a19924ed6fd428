#include "video_binding.h"

#include <lumora/video/video_reader.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame_runner.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

using Lumora::video::reader_options;
using Lumora::video::video_result;
using Lumora::video::video_status;
using Lumora::video::VideoReader;

[[noreturn]] void raise(const video_result& r) {
  if (r.status == video_status::out_of_range) throw py::index_error(r.reason);
  throw py::value_error(r.reason);
}

// The reader of one process: a forked child opens the file again rather
// than share the parent's demuxer and decoder threads.
struct reader_state {
  process_identity owner = this_process();
  std::mutex mutex;
  VideoReader reader;
};

// FFmpeg's log callback is the process's, and another module may set one
// that takes the GIL (PyAV's does, and torchvision imports it); FFmpeg's
// frame threads call it as they decode ahead. So the reader is opened and
// freed with the GIL released, as it decodes: closing the decoder waits for
// those threads.
std::unique_ptr<reader_state> open_state(const std::string& path, const reader_options& options,
                                         video_result& result) {
  py::gil_scoped_release unlocked;
  auto st = std::make_unique<reader_state>();
  result = st->reader.open(path, options);
  return st;
}

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing();
#else
  return _Py_IsFinalizing();
#endif
}

void free_state(std::unique_ptr<reader_state> st) {
  if (!st) return;
  // Inherited through fork, its threads do not exist here; while the
  // interpreter ends, a thread that asks for the GIL is stopped, so those
  // threads may never finish. Either way it is left to the process's end.
  if (st->owner != this_process() || finalizing()) {
    static_cast<void>(st.release());
    return;
  }
  py::gil_scoped_release unlocked;
  st.reset();
}

class video_reader {
 public:
  video_reader(const std::string& path, int decode_threads, bool keyframe, bool apply_rotation)
      : path_(path),
        options_{decode_threads,
                 keyframe ? Lumora::video::seek_mode::keyframe : Lumora::video::seek_mode::exact,
                 apply_rotation} {
    open_here();
  }
  ~video_reader() { free_state(std::move(state_)); }

  py::dict metadata() {
    const Lumora::video::video_metadata& m = state().reader.metadata();
    py::dict d;
    d["frame_count"] = m.frame_count;
    d["frame_count_indexed"] = m.frame_count_indexed;
    d["average_fps"] = m.average_fps;
    d["duration_seconds"] = m.duration_seconds;
    d["width"] = m.width;
    d["height"] = m.height;
    d["codec"] = m.codec;
    d["pixel_format"] = m.pixel_format;
    d["matrix"] = m.matrix == Lumora::LUMORA_YUV_BT709 ? "bt709" : "bt601";
    d["range"] = m.range == Lumora::LUMORA_YUV_FULL ? "full" : "limited";
    d["rotation"] = m.rotation_degrees;
    return d;
  }

  int64_t index_at(double seconds) {
    int64_t index = -1;
    if (video_result r = state().reader.index_at(seconds, index); !r.ok()) raise(r);
    return index;
  }

  int64_t key_frame_of(int64_t index) { return state().reader.key_frame_of(index); }

  // The frames as one (N, ...) array: uint8 results as uint8 tensors, so
  // every frame lies right after the one before.
  py::array frames(const std::vector<int64_t>& indices, int out_w, int out_h, int rotate,
                   bool planar, int mode, int pad, int edge, const py::bytes& wb,
                   const py::bytes& lut, const py::object& tensor, const py::object& out) {
    Lumora::pipeline_settings s =
        frame_settings(out_w, out_h, rotate, planar, mode, pad, edge, wb, lut, tensor);
    if (s.output != Lumora::output_kind::tensor) {
      s.output = Lumora::output_kind::tensor;
      s.tensor =
          Lumora::tensor_params_t{Lumora::tensor_dtype::u8,
                                  planar ? Lumora::tensor_layout::chw : Lumora::tensor_layout::hwc};
    }
    reader_state& st = state();
    size_t bytes = 0;
    if (video_result r = st.reader.check(s, bytes); !r.ok()) raise(r);
    py::array result = result_for(s, out, {static_cast<py::ssize_t>(indices.size())});
    if (!(result.flags() & py::array::c_style))
      throw py::value_error("out must be C-contiguous: the frames are written back to back");
    void* dst = result.mutable_data();
    video_result read;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> lock(st.mutex);
      read = st.reader.frames(indices, s, dst, bytes);
    }
    if (!read.ok()) raise(read);
    return result;
  }

 private:
  void open_here() {
    video_result r;
    state_ = open_state(path_, options_, r);
    if (!r.ok()) {
      if (r.status == video_status::not_found) {
        PyErr_SetString(PyExc_FileNotFoundError, r.reason.c_str());
        throw py::error_already_set();
      }
      raise(r);
    }
  }
  reader_state& state() {
    if (state_->owner != this_process()) {
      free_state(std::move(state_));
      open_here();
    }
    return *state_;
  }

  std::string path_;
  reader_options options_;
  std::unique_ptr<reader_state> state_;
};

}  // namespace

void bind_video(py::module_& m) {
  py::class_<video_reader>(m, "VideoReader")
      .def(py::init<const std::string&, int, bool, bool>(), py::arg("path"),
           py::arg("decode_threads"), py::arg("keyframe"), py::arg("apply_rotation"))
      .def("metadata", &video_reader::metadata)
      .def("index_at", &video_reader::index_at, py::arg("seconds"))
      .def("key_frame_of", &video_reader::key_frame_of, py::arg("index"))
      .def("frames", &video_reader::frames, py::arg("indices"), py::arg("out_width"),
           py::arg("out_height"), py::arg("rotate"), py::arg("planar"), py::arg("mode"),
           py::arg("pad"), py::arg("edge"), py::arg("wb"), py::arg("lut"), py::arg("tensor"),
           py::arg("out"));
}

}  // namespace lumora_py
