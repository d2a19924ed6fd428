#pragma once

// Raw 4:2:0 input of the commands: --in-format and --in-size (and, for
// process and batch, --matrix and --range).

#include <CLI/CLI.hpp>

#include <string>

#include "lumora_common.h"
#include "post_proc/yuv420_to_rgb.h"

namespace lumora_tool {

struct yuv_input_options {
  std::string format;  // empty: the inputs are image files
  std::string size;
  std::string matrix = "bt601";
  std::string range = "limited";
};

// --in-format and --in-size; with `colour` also --matrix and --range.
void add_yuv_input_options(CLI::App& c, yuv_input_options& o, bool colour);

struct yuv_input {
  bool raw = false;  // the inputs are raw frames of this layout and size
  Lumora::yuv420_layout_t layout = Lumora::LUMORA_YUV420_NV12;
  int width = 0;
  int height = 0;
  Lumora::yuv_matrix_t matrix = Lumora::LUMORA_YUV_BT601;
  Lumora::yuv_range_t range = Lumora::LUMORA_YUV_LIMITED;
};

// False with a reason on bad values (--in-size without --in-format and the
// reverse, sizes that are not WIDTHxHEIGHT).
bool resolve_yuv_input(const yuv_input_options& o, yuv_input& in, std::string& error);

}  // namespace lumora_tool
