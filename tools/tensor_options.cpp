/*
 * Turns the tensor options typed by the user into the record the pipeline runs on, and works out
 * the .npy type, shape and size that follow from it. make_tensor does the translation: it settles
 * the dtype, decides whether values are quantized, refuses options that would have no effect, and
 * leaves the final range checks to check_tensor_values. The later functions read finished pipeline
 * settings, so they belong after that step.
 */
#include "tensor_options.h"

#include <cmath>

#include "image_options.h"

namespace lumora_tool {

using namespace Lumora::io;

using Lumora::tensor_dtype;

namespace {

// Three values, or one for every channel.
bool three_values(const std::vector<double>& v, double fallback, const char* name, float out[3],
                  std::string& error) {
  if (v.empty()) {
    out[0] = out[1] = out[2] = static_cast<float>(fallback);
    return true;
  }
  if (v.size() != 1 && v.size() != 3) {
    error =
        std::string(name) + " takes one value or three (R,G,B), got " + std::to_string(v.size());
    return false;
  }
  // A single value serves all three channels: --mean 0.5 gives 0.5, 0.5, 0.5.
  for (size_t c = 0; c < 3; ++c) out[c] = static_cast<float>(v[v.size() == 1 ? 0 : c]);
  return true;
}

// The option behind a value the tensor checks refuse.
const char* option_of(int code) {
  // Codes without a case of their own are put down to --dtype, so a new check code needs a line
  // here to name its option.
  switch (code) {
    case Lumora::tensor_bad_mean: return "--mean";
    case Lumora::tensor_bad_std: return "--std";
    case Lumora::tensor_bad_qscale: return "--qscale";
    case Lumora::tensor_bad_zero_point: return "--zero-point";
    case Lumora::tensor_bad_layout: return "--layout";
    default: return "--dtype";
  }
}

}  // namespace

void add_tensor_options(CLI::App& c, tensor_options& o) {
  c.add_option("--dtype", o.dtype,
               ".npy output: f32, f16, i8 or u8 (u8 without --qscale/--zero-point: the samples)")
      ->check(CLI::IsMember({"f32", "f16", "i8", "u8"}))
      ->capture_default_str();
  c.add_option("--mean", o.mean, ".npy output: per-channel mean, R,G,B (or one value)")
      ->delimiter(',');
  c.add_option("--std", o.std, ".npy output: per-channel std, R,G,B (or one value)")
      ->delimiter(',');
  // A vector limited to one value lets empty mean "not given", which make_tensor relies on to tell
  // a plain u8 tensor from a quantized one. A number with a default could not show that.
  c.add_option("--qscale", o.qscale,
               ".npy output: quantization scale, required by i8 and by a quantized u8")
      ->expected(1);
  c.add_option("--zero-point", o.zero_point, ".npy output: quantization zero point")->expected(1);
  c.add_option("--layout", o.layout, ".npy output: chw (planes) or hwc (interleaved)")
      ->check(CLI::IsMember({"chw", "hwc"}))
      ->capture_default_str();
  c.add_flag("--bgr", o.bgr, ".npy output: channels in B, G, R order (mean and std too)");
}

bool is_npy_path(const std::string& path) { return extension_of(path) == "npy"; }

bool make_tensor(const tensor_options& o, Lumora::tensor_params_t& t, std::string& error) {
  // Starting from a fresh record keeps the defaults of qscale and zero_point when their options
  // are absent, as they are assigned below only when given.
  t = {};
  t.dtype = o.dtype == "f32"   ? tensor_dtype::f32
            : o.dtype == "f16" ? tensor_dtype::f16
            : o.dtype == "i8"  ? tensor_dtype::i8
                               : tensor_dtype::u8;
  t.layout = o.layout == "hwc" ? Lumora::tensor_layout::hwc : Lumora::tensor_layout::chw;
  t.bgr = o.bgr;
  const bool quantizing = !o.qscale.empty() || !o.zero_point.empty();
  // i8 is quantized whatever else is given, u8 only when --qscale or --zero-point appears. So u8
  // with --zero-point 128 alone counts as quantized and is then refused for its missing scale,
  // while f32 with either option is refused just below.
  t.quantize = t.dtype == tensor_dtype::i8 || (t.dtype == tensor_dtype::u8 && quantizing);
  if (quantizing && !t.quantize) {
    error = "--qscale and --zero-point apply to --dtype i8 and u8";
    return false;
  }
  // Without a scale, quantizing the normalized values (mostly within -3 to
  // 3) would leave a tensor of a few levels.
  if (t.quantize && o.qscale.empty()) {
    error = std::string("--dtype ") + o.dtype +
            " quantizes round(y / qscale) + zero point: give --qscale (the float step of one "
            "level, e.g. 0.0157 for values in -2 to 2)";
    return false;
  }
  // A plain u8 tensor holds the samples themselves, so a mean or std would be silently ignored. It
  // is refused instead.
  if (t.dtype == tensor_dtype::u8 && !t.quantize && (!o.mean.empty() || !o.std.empty())) {
    error =
        "--mean and --std apply to float and quantized tensors; give --qscale to "
        "quantize to u8";
    return false;
  }
  if (!three_values(o.mean, 0.0, "--mean", t.mean, error) ||
      !three_values(o.std, 1.0, "--std", t.std, error))
    return false;
  if (!o.qscale.empty()) t.qscale = static_cast<float>(o.qscale[0]);
  if (!o.zero_point.empty()) t.zero_point = o.zero_point[0];
  // The values are checked last, when every field is filled in. The code that comes back picks the
  // option named in the message.
  const Lumora::tensor_check_t check = Lumora::check_tensor_values(t);
  if (check.code != Lumora::tensor_ok) {
    error = std::string(option_of(check.code)) + ": " + check.reason;
    return false;
  }
  return true;
}

npy_type npy_type_of(tensor_dtype dtype) {
  switch (dtype) {
    case tensor_dtype::f32: return npy_f32;
    case tensor_dtype::f16: return npy_f16;
    case tensor_dtype::i8: return npy_i8;
    default: return npy_u8;
  }
}

std::vector<size_t> npy_shape(const Lumora::pipeline_settings& s, size_t frames) {
  const auto w = static_cast<size_t>(s.out_width);
  const auto h = static_cast<size_t>(s.out_height);
  std::vector<size_t> shape;
  // Zero frames means one tensor with no leading dimension. For a 640x480 output, 0 frames give
  // (3, 480, 640) and 8 give (8, 3, 480, 640), or (8, 480, 640, 3) in hwc.
  if (frames) shape.push_back(frames);
  if (s.output == Lumora::output_kind::tensor && s.tensor.layout == Lumora::tensor_layout::hwc)
    shape.insert(shape.end(), {h, w, 3});
  else
    shape.insert(shape.end(), {3, h, w});
  return shape;
}

bool check_tensor_bytes(const Lumora::pipeline_settings& s, size_t frames, std::string& error) {
  // Computed in double because the product could overflow an int. A 1920x1080 f32 tensor takes 3 x
  // 1920 x 1080 x 4 = 24883200 bytes, so 43 frames fit in 1 GiB and 44 do not.
  const double bytes = 3.0 * s.out_width * s.out_height *
                       static_cast<double>(npy_type_of(s.tensor.dtype).item_size) *
                       static_cast<double>(frames);
  if (bytes <= static_cast<double>(MAX_IMAGE_BYTES)) return true;
  error = "the tensor would take more than 1 GiB (" + std::to_string(frames) + " x 3 x " +
          std::to_string(s.out_height) + " x " + std::to_string(s.out_width) + " elements of " +
          std::to_string(npy_type_of(s.tensor.dtype).item_size) + " bytes)";
  return false;
}

}  // namespace lumora_tool
