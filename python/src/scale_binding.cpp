/*
 * Scales each channel of a NumPy image as its own plane and gathers the results in a new array.
 * scale() describes the input, asks the scaler how much work memory it needs, allocates the result
 * while it holds the GIL, then releases the GIL for scale_planes(). That loop feeds each channel
 * to plane_scaler, going through thread-local buffers where the input or output can't be used
 * directly. Failures travel back as result codes and become Python exceptions once the GIL is held
 * again.
 */
#include "scale_binding.h"

#include <pybind11/stl.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "aligned_array.h"
#include "hscaler/zeb_scaler.h"
#include "image_array.h"
#include "post_proc/scale_plane_mode.h"
#include "status_text.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

// Work memory and planes reused by the calls of one thread; a buffer that
// grew past this is let go after its call.
constexpr size_t KEPT_BYTES = 32u << 20;

struct scale_buffers {
  AlignedBuffer<unsigned char> work;
  AlignedBuffer<unsigned char> in_plane;
  AlignedBuffer<unsigned char> out_plane;

  void trim() {
    for (AlignedBuffer<unsigned char>* b : {&work, &in_plane, &out_plane})
      if (b->size() > KEPT_BYTES) b->clear();
  }
};

// The GIL is released while planes are scaled, so calls from several threads can overlap; a set
// per thread keeps them apart without a lock.
thread_local scale_buffers buffers;

std::string geometry_error(const image_array& img, int out_w, int out_h, int result) {
  return "cannot scale " + std::to_string(img.width) + "x" + std::to_string(img.height) + " to " +
         std::to_string(out_w) + "x" + std::to_string(out_h) + ": " +
         Lumora::scaler_status_text(result);
}

// Writes plane k of the result from a plane of `pitch` bytes per row.
void store_plane(const uint8_t* src, size_t pitch, int k, int channels, int w, int h,
                 uint8_t* out) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * pitch;
    // Channels interleave in the result, so plane k starts k bytes into the row: with w = 4,
    // channels = 3, y = 2 and k = 1 the first sample goes to byte 2 * 4 * 3 + 1 = 25 and the next
    // to 28.
    uint8_t* dst = out + static_cast<size_t>(y) * w * channels + k;
    if (channels == 1) {
      std::memcpy(dst, row, static_cast<size_t>(w));
    } else {
      for (int x = 0; x < w; ++x) dst[static_cast<size_t>(x) * channels] = row[x];
    }
  }
}

// One plane through the staged scaler (a stretch with the caller's scales)
// or through scale_plane_mode (fit and fill, derived scales); with in null,
// the work memory that needs.
struct plane_scaler {
  int in_w, in_h, out_w, out_h;
  // Null when the caller gave none; otherwise it points into scale()'s own argument, so the scaler
  // must not outlive that call.
  const float* scales;
  int options;
  Lumora::scale_mode mode;
  Lumora::pad_mode pad;

  int operator()(const uint8_t* in, unsigned in_pitch, uint8_t* out, unsigned out_pitch, void* work,
                 unsigned work_len) const {
    // Every mode other than stretch goes to scale_plane_mode, which isn't handed the caller's
    // scales.
    if (mode == Lumora::scale_mode::stretch)
      return zebScalerStaged(in_w, in_h, in, in_pitch, out_w, out_h, out, out_pitch, scales,
                             options, work, work_len);
    return Lumora::scale_plane_mode(in_w, in_h, in, in_pitch, out_w, out_h, out, out_pitch, mode,
                                    pad, options, work, work_len);
  }
};

// Scales every plane: res_OK or the scaler's result (res_BADMEMBUF also when
// the buffers cannot grow).
int scale_planes(const image_array& img, const plane_scaler& scaler, int need, uint8_t* out) {
  const int out_w = scaler.out_w;
  const int out_h = scaler.out_h;
  const size_t in_pitch = round_up_to_mulNVEC(static_cast<size_t>(img.width));
  const size_t out_pitch = round_up_to_mulNVEC(static_cast<size_t>(out_w));
  // With one channel and a width that needs no rounding up, the scaler's rows match the result's
  // packed rows, so it can write there without the copy in store_plane().
  const bool direct_out = img.channels == 1 && out_pitch == static_cast<size_t>(out_w);
  const bool in_place = readable_in_place(img, 0);
  if (!reserve(buffers.work, static_cast<size_t>(need)) ||
      (!in_place && !reserve(buffers.in_plane, in_pitch * img.height)) ||
      (!direct_out && !reserve(buffers.out_plane, out_pitch * out_h)))
    return res_BADMEMBUF;
  int r = res_OK;
  // The first failing channel ends the loop; scale() then throws, so a partly filled result never
  // reaches the caller.
  for (int k = 0; k < img.channels && r == res_OK; ++k) {
    const uint8_t* in = img.plane(k);
    size_t pitch = static_cast<size_t>(img.row_stride);
    if (!in_place) {
      image_array channel = img;
      channel.data = img.plane(k);
      channel.channels = 1;
      copy_to_planes(channel, 1, buffers.in_plane.get(), in_pitch, static_cast<size_t>(img.height));
      in = buffers.in_plane.get();
      pitch = in_pitch;
    }
    uint8_t* dst = direct_out ? out : buffers.out_plane.get();
    r = scaler(in, static_cast<unsigned>(pitch), dst, static_cast<unsigned>(out_pitch),
               buffers.work.get(), static_cast<unsigned>(need));
    if (r == res_OK && !direct_out) store_plane(dst, out_pitch, k, img.channels, out_w, out_h, out);
  }
  buffers.trim();
  return r;
}

py::array_t<uint8_t> scale(py::handle obj, int out_w, int out_h, int options,
                           std::optional<std::array<float, 4>> scales, int mode, int pad) {
  const image_array img = describe_image(obj, 1, 65535, "img");
  const plane_scaler scaler{img.width,
                            img.height,
                            out_w,
                            out_h,
                            scales ? scales->data() : nullptr,
                            options,
                            static_cast<Lumora::scale_mode>(mode),
                            static_cast<Lumora::pad_mode>(pad)};
  // With null pointers this is a query: a negative answer is an error code, otherwise it is the
  // byte count that later sizes the work buffer. Asking first means a refused geometry allocates
  // no result.
  const int need = scaler(nullptr, 0, nullptr, 0, nullptr, 0);
  if (need < 0) throw py::value_error(geometry_error(img, out_w, out_h, need));
  std::vector<py::ssize_t> shape{out_h, out_w};
  if (img.array.ndim() == 3) shape.push_back(img.channels);
  py::array_t<uint8_t> result = new_aligned_array(shape);
  uint8_t* out = result.mutable_data();
  int r = res_OK;
  {
    // Creating the array and taking its pointer come before this release because they need the
    // GIL; scale_planes() reports by code, as no Python exception may be raised in here.
    py::gil_scoped_release unlocked;
    r = scale_planes(img, scaler, need, out);
  }
  if (r == res_BADMEMBUF) {
    PyErr_SetString(PyExc_MemoryError, geometry_error(img, out_w, out_h, r).c_str());
    throw py::error_already_set();
  }
  if (r != res_OK) throw py::value_error(geometry_error(img, out_w, out_h, r));
  return result;
}

}  // namespace

void bind_scale(py::module_& m) {
  m.def("scale", &scale, py::arg("img"), py::arg("out_width"), py::arg("out_height"),
        py::arg("options"), py::arg("scales"), py::arg("mode"), py::arg("pad"),
        "Scales every channel of a uint8 (H, W) or (H, W, C) array with zebScalerStaged\n"
        "(mode MODE_STRETCH) or scale_plane_mode (MODE_FIT, MODE_FILL).");
  // Exported as plain ints because scale() takes ints and casts them back to the enums.
  m.attr("MODE_STRETCH") = static_cast<int>(Lumora::scale_mode::stretch);
  m.attr("MODE_FIT") = static_cast<int>(Lumora::scale_mode::fit);
  m.attr("MODE_FILL") = static_cast<int>(Lumora::scale_mode::fill);
  m.attr("PAD_ZERO") = static_cast<int>(Lumora::pad_mode::zero);
  m.attr("PAD_GRAY") = static_cast<int>(Lumora::pad_mode::gray);
  m.attr("PAD_EXTEND") = static_cast<int>(Lumora::pad_mode::extend);
  m.attr("OPTS_EXTEND") = static_cast<int>(opts_EXTEND);
  m.attr("OPTS_PAD_80") = static_cast<int>(opts_PAD_80);
  m.attr("OPTS_CUBIC") = static_cast<int>(opts_CUBIC);
  m.attr("OPTS_CENTER") = static_cast<int>(opts_CENTER);
  m.attr("OPTS_COMPLIANT") = static_cast<int>(opts_COMPLIANT);
  m.attr("OPTS_VFLIP") = static_cast<int>(opts_VFLIP);
}

}  // namespace lumora_py
