#pragma once

// Raw 4:2:0 input of the commands: --in-format and --in-size (and, for
// process and batch, --matrix and --range), and the camera path that brings
// such a frame to the processor.

#include <CLI/CLI.hpp>

#include <string>

#include "post_proc/yuv420_to_rgb.h"
#include "processor_input.h"
#include "io/yuv_file.h"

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

// Why yuv420_scale refuses in_w x in_h -> out_w x out_h with
// res_BADSCALEPARM: a side outside 7 to 65535, or the first axis whose
// ratio passes 64x zoom or 256x shrink, named with its sizes and ratio.
std::string yuv420_refusal_text(int in_w, int in_h, int out_w, int out_h);

// The plan of the frame `how` describes (its layout and size) for
// make_processor_input below: only the scaler's query, nothing allocated.
bool plan_processor_input(const yuv_input& how, int scaled_w, int scaled_h, input_plan& plan,
                          std::string& error);

// The processor's input from a raw frame: scaled in YUV to scaled_w x
// scaled_h with opts_COMPLIANT | opts_EXTEND (edges replicated, so the
// chroma edges keep their colour), then converted to RGB planes.
bool make_processor_input(const Lumora::io::yuv_frame& in, const yuv_input& how, int scaled_w, int scaled_h,
                          processor_input& out, std::string& error);

}  // namespace lumora_tool
