#pragma once

// Raw input of the commands: --in-format and --in-size (and, for process
// and batch, --matrix, --range, --in-stride, --in-even-rows and --frame).
// A raw file holds frames of any pixel format the pipeline reads
// (Lumora::pixel_format's names), one after the other, each its planes one
// after the other: rows of exactly their bytes, or --in-stride bytes apart.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "io/image_file.h"
#include "lumora_common.h"
#include "pipeline/pipeline.h"
#include "post_proc/yuv420_to_rgb.h"
#include "raw_options.h"

namespace lumora_tool {

struct yuv_input_options {
  std::string format;  // empty: the inputs are image files
  std::string size;
  std::string matrix = "bt601";
  std::string range = "limited";
  raw_options raw;                   // Bayer inputs (with `colour`)
  std::vector<std::string> strides;  // empty: rows of exactly their bytes
  bool even_rows = false;
  long long frame = 0;
  bool frame_given = false;  // without: the file holds one frame
};

// --in-format and --in-size; with `colour` also --matrix and --range and
// the raw options.
void add_yuv_input_options(CLI::App& c, yuv_input_options& o, bool colour);

struct yuv_input {
  bool raw = false;  // the inputs are raw frames of this format and size
  Lumora::pixel_format format = Lumora::pixel_format::nv12;
  // nv12 and i420 are read into aligned planes (yuv_frame).
  bool yuv420 = false;
  Lumora::yuv420_layout_t layout = Lumora::LUMORA_YUV420_NV12;
  int width = 0;
  int height = 0;
  Lumora::yuv_matrix_t matrix = Lumora::LUMORA_YUV_BT601;
  Lumora::yuv_range_t range = Lumora::LUMORA_YUV_LIMITED;
  // Bayer formats: the samples' depth.
  int bits = 8;
  Lumora::raw_packing packing = Lumora::raw_packing::none;
  // The file's layout: each plane's stride (0: its row bytes), a padding
  // luma row under a 4:2:0 frame of odd height, and which frame to read
  // (-1: the file holds exactly one). With any of them every format is read
  // as bytes (read_raw_frame), nv12 and i420 too.
  std::vector<size_t> strides;
  bool even_rows = false;
  long long frame = -1;
  bool laid_out() const { return !strides.empty() || even_rows || frame >= 0; }
};

// False with a reason on bad values (--in-size without --in-format and the
// reverse, sizes that are not WIDTHxHEIGHT, raw options refused).
bool resolve_yuv_input(const yuv_input_options& o, yuv_input& in, std::string& error);

// The bytes of one frame of a raw file of any format, the file's length
// checked against whole frames before anything is allocated.
Lumora::io::read_result read_raw_frame(const std::string& path, const yuv_input& how,
                                       std::vector<uint8_t>& bytes);

// The view of such a frame's bytes.
Lumora::frame_view raw_view(const std::vector<uint8_t>& bytes, const yuv_input& how);

}  // namespace lumora_tool
