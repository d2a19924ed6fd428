/*
 * Turns Python's arguments into pipeline settings, makes or checks the result array, and runs
 * single frames into it. frame_settings comes first, as set_packed_output refines the output kind
 * it chose; the result's shape and dtype are then read from the finished settings. For each frame,
 * write_result picks between the destination and a staging buffer, and run_frame picks how the
 * input is read. Bad arguments throw, but run failures come back as text, empty on success,
 * because batch workers run without the GIL. The scratch buffers belong to the native_state, so it
 * serves one frame at a time.
 */
#include "frame_runner.h"

#include <cstring>
#include <string_view>

#include "pipeline/packed_output.h"
#include "post_proc/tensor.h"

#include "aligned_array.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

// size is the destination's full size: fewer bytes would make memcpy read past the input, and more
// would be silently cut off.
void copy_exact(const py::bytes& from, void* to, size_t size, const char* what) {
  const std::string_view v = from;
  if (v.size() != size)
    throw py::value_error(std::string(what) + " must hold " + std::to_string(size) + " bytes");
  std::memcpy(to, v.data(), size);
}

// The package's argument behind a refused value.
const char* argument_of(int code) {
  switch (code) {
    case Lumora::tensor_bad_mean: return "mean";
    case Lumora::tensor_bad_std: return "std";
    case Lumora::tensor_bad_qscale: return "qscale";
    case Lumora::tensor_bad_zero_point: return "zero_point";
    case Lumora::tensor_bad_layout: return "layout";
    default: return "dtype";
  }
}

// Takes the fields by position: dtype, bgr, mean, std, quantize, qscale, zero_point. The layout is
// not among them; frame_settings sets it from planar.
Lumora::tensor_params_t tensor_from(const py::object& fields) {
  const auto t = fields.cast<py::tuple>();
  Lumora::tensor_params_t p;
  p.dtype = static_cast<Lumora::tensor_dtype>(t[0].cast<int>());
  p.bgr = t[1].cast<bool>();
  const auto mean = t[2].cast<py::tuple>();
  const auto stdev = t[3].cast<py::tuple>();
  for (size_t c = 0; c < 3; ++c) {
    p.mean[c] = mean[c].cast<float>();
    p.std[c] = stdev[c].cast<float>();
  }
  p.quantize = t[4].cast<bool>();
  p.qscale = t[5].cast<float>();
  p.zero_point = t[6].cast<int>();
  // Only the values are judged here. Strides depend on the destination, so tensor_writable checks
  // the record again once it has filled them in.
  const Lumora::tensor_check_t check = Lumora::check_tensor_values(p);
  if (check.code != Lumora::tensor_ok)
    throw py::value_error(std::string(argument_of(check.code)) + ": " + check.reason);
  return p;
}

}  // namespace

py::dtype result_dtype(const Lumora::pipeline_settings& s) {
  if (s.output != Lumora::output_kind::tensor) return py::dtype::of<uint8_t>();
  switch (s.tensor.dtype) {
    case Lumora::tensor_dtype::i8: return py::dtype::of<int8_t>();
    // Half floats have no standard C++ type to name here, so numpy's own name is used.
    case Lumora::tensor_dtype::f16: return py::dtype("float16");
    case Lumora::tensor_dtype::f32: return py::dtype::of<float>();
    default: return py::dtype::of<uint8_t>();
  }
}

namespace {

// The destination's strides as the tensor's, when the tensor stage can
// write it directly: elements aligned, rows and planes (CHW) or pixels
// (HWC) where the record can say so.
bool tensor_writable(const out_frame& dst, Lumora::tensor_params_t& p, int width, int height) {
  const auto item = static_cast<py::ssize_t>(dst.item_size);
  if (reinterpret_cast<uintptr_t>(dst.data) % dst.item_size != 0) return false;
  // A negative stride would wrap to a huge value in the casts to size_t below; such a destination
  // goes through staging.
  if (dst.strides[0] < 0 || dst.strides[1] < 0) return false;
  if (p.layout == Lumora::tensor_layout::chw) {
    p.plane_stride = static_cast<size_t>(dst.strides[0]);
    p.row_stride = static_cast<size_t>(dst.strides[1]);
  } else {
    // No field is filled in for the step between pixels, so it must be exactly three elements, 12
    // bytes for float32.
    if (dst.strides[1] != 3 * item) return false;
    p.row_stride = static_cast<size_t>(dst.strides[0]);
  }
  if (Lumora::check_tensor(p, width, height).code == Lumora::tensor_ok) return true;
  p.row_stride = p.plane_stride = 0;  // packed, as the staging frame is
  return false;
}

}  // namespace

Lumora::pipeline_settings frame_settings(int out_w, int out_h, int rotate, bool planar, int mode,
                                         int pad, int edge, const py::bytes& wb,
                                         const py::bytes& lut, const py::object& tensor) {
  Lumora::pipeline_settings s;
  s.out_width = out_w;
  s.out_height = out_h;
  s.rotate_degrees = rotate;
  s.output = planar ? Lumora::output_kind::planes : Lumora::output_kind::rgb888;
  s.mode = static_cast<Lumora::scale_mode>(mode);
  s.pad = static_cast<Lumora::pad_mode>(pad);
  s.edge = static_cast<Lumora::scaler_edge>(edge);
  copy_exact(wb, s.wb.data(), sizeof s.wb, "wb");
  copy_exact(lut, s.gamma.data(), sizeof s.gamma, "lut");
  // A tensor request overrides the output kind set above, and planar then selects CHW or HWC
  // instead of planes or RGB bytes.
  if (!tensor.is_none()) {
    s.output = Lumora::output_kind::tensor;
    s.tensor = tensor_from(tensor);
    s.tensor.layout = planar ? Lumora::tensor_layout::chw : Lumora::tensor_layout::hwc;
  }
  if (out_w < 1 || out_h < 1 || out_w > 65535 || out_h > 65535)
    throw py::value_error("size " + std::to_string(out_w) + "x" + std::to_string(out_h) +
                          " is outside 1x1 to 65535x65535");
  return s;
}

void set_packed_output(Lumora::pipeline_settings& s, const std::string& packed) {
  // The default leaves the settings alone, so it goes with planar and tensor results too.
  if (packed == "rgb") return;
  // A known format name is not enough: formats for which packed_pixel_bytes gives 0 are refused as
  // well.
  Lumora::pixel_format f{};
  if (!Lumora::pixel_format_from_name(packed.c_str(), f) || Lumora::packed_pixel_bytes(f) == 0)
    throw py::value_error(
        "output must be 'rgb', 'bgr', 'rgba', 'bgra', 'argb', 'abgr', 'rgbx', "
        "'bgrx', 'xrgb' or 'xbgr', got '" +
        packed + "'");
  if (s.output != Lumora::output_kind::rgb888)
    throw py::value_error("output='" + packed +
                          "' orders the bytes of uint8 (H, W, C) results; tensors take "
                          "channels='bgr' and planar results keep R, G, B");
  s.output = Lumora::output_kind::packed;
  s.packed_format = f;
}

// The leading dimensions go in front of one frame's shape. With {8} and a 640x480 output, bgra
// gives (8, 480, 640, 4) and planar gives (8, 3, 480, 640).
std::vector<py::ssize_t> result_shape(const Lumora::pipeline_settings& s,
                                      const std::vector<py::ssize_t>& leading) {
  std::vector<py::ssize_t> shape = leading;
  const py::ssize_t w = s.out_width, h = s.out_height;
  const bool planar =
      s.output == Lumora::output_kind::planes ||
      (s.output == Lumora::output_kind::tensor && s.tensor.layout == Lumora::tensor_layout::chw);
  const py::ssize_t c =
      s.output == Lumora::output_kind::packed ? Lumora::packed_pixel_bytes(s.packed_format) : 3;
  const std::vector<py::ssize_t> frame =
      !planar ? std::vector<py::ssize_t>{h, w, c} : std::vector<py::ssize_t>{3, h, w};
  shape.insert(shape.end(), frame.begin(), frame.end());
  return shape;
}

py::array result_for(const Lumora::pipeline_settings& s, const py::object& out,
                     const std::vector<py::ssize_t>& leading) {
  const std::vector<py::ssize_t> shape = result_shape(s, leading);
  if (out.is_none()) return new_aligned_array(result_dtype(s), shape);
  return checked_out(out, shape, result_dtype(s));
}

std::string run_frame(native_state& st, const image_array& img, const Lumora::pipeline_settings& s,
                      uint8_t* out) {
  uint32_t stride = 0;
  Lumora::frame_view in;
  // Input that can be read where it lies is not copied. The stride reported here counts pixels, so
  // 640 becomes 1920 bytes.
  if (packed_rgb_rows(img, stride)) {
    in = Lumora::rgb888_view(img.data, img.width, img.height, 3 * size_t{stride});
  } else if (readable_in_place(img, NVEC)) {
    in = Lumora::rgb_planar_view(img.plane(0), img.plane(1), img.plane(2), img.width, img.height,
                                 static_cast<size_t>(img.row_stride));
  } else {
    // Other inputs are copied into three planes padded both ways. A 641x481 image gets a pitch of
    // 768 and 512 lines, so the planes start at 0, 393216 and 786432 in a buffer of 1179648 bytes.
    const size_t pitch = round_up_to_mulNVEC(static_cast<size_t>(img.width));
    const size_t lines = round_up_to_mulNVEC(static_cast<size_t>(img.height));
    if (!reserve(st.planes, 3 * pitch * lines)) return "out of memory for the input planes";
    copy_to_planes(img, 3, st.planes.get(), pitch, lines);
    const uint8_t* p = st.planes.get();
    in = Lumora::rgb_planar_view(p, p + pitch * lines, p + 2 * pitch * lines, img.width, img.height,
                                 pitch);
  }
  return st.pipeline.run(in, s, out).reason;
}

// Takes the settings by value because tensor_writable stores this destination's strides in them,
// while batch workers share one original. The writer must therefore use the settings it is handed,
// not the ones it was created beside.
std::string write_result(native_state& st, Lumora::pipeline_settings s, const out_frame& dst,
                         const frame_writer& write) {
  if (s.output == Lumora::output_kind::tensor
          ? tensor_writable(dst, s.tensor, s.out_width, s.out_height)
          : dst.processor_writable())
    return write(s, dst.data);
  // Staging holds the frame without gaps: (480, 640, 3) in float32 takes 3686400 bytes. A refused
  // tensor destination leaves the strides unset or back at 0, which matches this packed form.
  const size_t bytes =
      static_cast<size_t>(dst.shape[0] * dst.shape[1] * dst.shape[2]) * dst.item_size;
  if (!reserve(st.staging, bytes)) return "out of memory for the result";
  std::string error = write(s, st.staging.get());
  // After a failed run nothing is copied, so the destination keeps its contents on this path.
  if (error.empty()) copy_into(st.staging.get(), dst);
  return error;
}

std::string run_into(native_state& st, const image_array& img, const Lumora::pipeline_settings& s,
                     const out_frame& dst) {
  return write_result(st, s, dst, [&](const Lumora::pipeline_settings& how, uint8_t* out) {
    return run_frame(st, img, how, out);
  });
}

}  // namespace lumora_py
