#pragma once

// The options of `process` and `batch` that make a network tensor, written
// as a NumPy .npy file: --dtype, --mean, --std, --qscale, --zero-point,
// --layout and --bgr.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "frame_run.h"
#include "io/npy_file.h"

namespace lumora_tool {

struct tensor_options {
  std::string dtype = "u8";
  std::vector<double> mean;
  std::vector<double> std;
  std::vector<double> qscale;  // empty or one value: given or not
  std::vector<int> zero_point;
  std::string layout = "chw";
  bool bgr = false;

  // Whether any differs from its default (they apply to .npy outputs only).
  bool given() const {
    return dtype != "u8" || !mean.empty() || !std.empty() || !qscale.empty() ||
           !zero_point.empty() || layout != "chw" || bgr;
  }
};

void add_tensor_options(CLI::App& c, tensor_options& o);

// Whether the path names a .npy file.
bool is_npy_path(const std::string& path);

// The tensor record of the options (mean and std in the tensor's channel
// order); false with the reason when a value is refused.
bool make_tensor(const tensor_options& o, Lumora::tensor_params_t& t, std::string& error);

// The element type of the record's dtype, and the shape of `frames`
// tensors of the settings' size ((C, H, W) or (H, W, C), with (N,) in
// front when frames is not 0).
Lumora::io::npy_type npy_type_of(Lumora::tensor_dtype dtype);
std::vector<size_t> npy_shape(const Lumora::pipeline_settings& s, size_t frames = 0);

// Whether `frames` tensors of the settings stay within the tool's memory
// limit (that of a decoded image); false with the reason.
bool check_tensor_bytes(const Lumora::pipeline_settings& s, size_t frames, std::string& error);

}  // namespace lumora_tool
