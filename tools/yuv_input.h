#pragma once

// Raw input of the commands: --in-format and --in-size (and, for process
// and batch, --matrix, --range, --in-stride, --in-even-rows and --frame).
// A raw file holds frames of any pixel format the pipeline reads
// (Lumora::pixel_format's names), one after the other, each its planes one
// after the other: rows of exactly their bytes, or --in-stride bytes apart.
// A Bayer frame may also be a grey PNG or PGM file (.png, .pgm), whose
// samples are read unscaled and which carries its size.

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
  // Bayer formats: the samples' depth (bits_given: by --bits), and
  // whether quad halves the picture. width and height are 0 without
  // --in-size: each file carries its own.
  int bits = 8;
  bool bits_given = false;
  Lumora::raw_packing packing = Lumora::raw_packing::none;
  bool half_picture = false;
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

// Whether a Bayer frame at `path` is an image file (.png or .pgm, any case;
// .ppm and .jpg are read only to be refused by name).
bool bayer_image_path(const std::string& path);

// A grey PNG or PGM as a Bayer plane: 8-bit samples as bytes, deeper ones
// as 16-bit containers, with how.bits if --bits was given (9 to 16 for
// deeper samples, 8 for bytes), else the file's depth (16 for a PNG, the
// bits of its maxval for a PGM). `frame` gets the file's size and bits; a
// size other than --in-size, a packing or bits the file cannot hold are
// refused.
Lumora::io::read_result read_bayer_image(const std::string& path, const yuv_input& how,
                                         std::vector<uint8_t>& bytes, yuv_input& frame);

}  // namespace lumora_tool
