#pragma once

// Options shared by the commands that scale and write images.

#include <CLI/CLI.hpp>

#include <string>

#include "image_file.h"
#include "post_proc/scale_plane_mode.h"

namespace lumora_tool {

// WIDTHxHEIGHT with both positive.
bool parse_size(const std::string& s, int& w, int& h);

// --quality and --subsampling, for every command that writes images.
void add_write_options(CLI::App& c, write_options& o);

// --fit, --fill (exclusive; stretch without either) and --pad.
void add_mode_options(CLI::App& c, bool& fit, bool& fill, std::string& pad);
Lumora::scale_mode mode_of(bool fit, bool fill);
Lumora::pad_mode pad_of(const std::string& pad);

}  // namespace lumora_tool
