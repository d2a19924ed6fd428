#pragma once

// Options shared by the commands that scale and write images.

#include <CLI/CLI.hpp>

#include <string>

#include "io/image_file.h"
#include "post_proc/scale_plane_mode.h"
#include "post_proc/scaler_edge.h"

namespace lumora_tool {

// WIDTHxHEIGHT as written: two runs of decimal digits (no sign, no spaces),
// both at least 1. A side beyond MAX_IMAGE_SIDE, however many digits it has,
// is too_large: no command can serve it, and no number wraps on the way.
enum class size_parse { ok, malformed, too_large };
size_parse parse_size(const std::string& s, int& w, int& h);

// An output size option of the commands: 0, or the exit code with the
// message naming the option: EXIT_USAGE when the text is not a size,
// EXIT_PROCESSING for a side beyond the scaler's limit or an RGB image
// beyond MAX_IMAGE_BYTES (what the tool would not read back).
int read_size(const char* name, const std::string& text, int& w, int& h, std::string& error);

// The one rule for gamma curves: finite and above 0.
bool check_gamma(double g, const char* name, std::string& error);

// Whether the path names a JPEG file.
bool is_jpeg_path(const std::string& path);

// --quality and --subsampling, for every command that writes images;
// `given` turns true when either is on the command line.
void add_write_options(CLI::App& c, Lumora::io::write_options& o, bool& given);
// The refusal of options that would be ignored, or empty: --quality and
// --subsampling without a JPEG output, --pad without --fit.
std::string check_jpeg_options(bool given, bool jpeg_output);
std::string check_pad_option(const std::string& pad, bool fit);

// --fit, --fill (exclusive; stretch without either) and --pad (empty when
// not given: gray).
void add_mode_options(CLI::App& c, bool& fit, bool& fill, std::string& pad);
Lumora::scale_mode mode_of(bool fit, bool fill);
Lumora::pad_mode pad_of(const std::string& pad);

// --edge of the processor's commands: extend (the default: the nearest edge
// sample, so flat borders stay flat) or compliant (the processor's defined
// bytes, zero taps beyond the image).
void add_edge_option(CLI::App& c, std::string& edge);
Lumora::scaler_edge edge_of(const std::string& edge);

}  // namespace lumora_tool
