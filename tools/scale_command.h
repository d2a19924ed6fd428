#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "image_options.h"
#include "io/image_file.h"
#include "yuv_input.h"

namespace lumora_tool {

struct scale_options {
  std::string input;
  std::string output;  // "-": standard output
  std::string out_format;
  std::string size;
  std::string filter = "bilinear";
  std::string edge = "extend";
  std::vector<float> scale;
  std::vector<float> offset;
  bool center = false;
  bool chroma420 = false;
  bool noloop = false;
  bool vflip = false;
  bool interleave2 = false;
  bool compliant = false;
  bool fit = false;
  bool fill = false;
  std::string pad;  // empty: gray
  Lumora::io::write_options writing;
  bool writing_given = false;
  bool overwrite = false;  // the output may be the input
  yuv_input_options yuv;   // raw 4:2:0 in, raw 4:2:0 of the same layout out
};

// Adds `scale` to the app; run_scale runs it once parsed.
CLI::App* add_scale_command(CLI::App& app, scale_options& o);
int run_scale(const scale_options& o);

}  // namespace lumora_tool
