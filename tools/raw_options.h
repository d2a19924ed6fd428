#pragma once

// The options of raw Bayer inputs (--in-format bayer_*): the samples'
// --bits and --packing, and the --black-level, --raw-gains and --demosaic
// that turn them into RGB. Each is refused, naming it, for other inputs and
// for values the library refuses.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"

namespace lumora_tool {

struct raw_options {
  int bits = 0;  // 0: not given (8)
  std::string packing;
  int black_level = 0;
  bool black_given = false;
  std::vector<int> gains;  // empty: not given (256 each)
  std::string demosaic;    // empty: mhc
  bool given() const {
    return bits != 0 || !packing.empty() || black_given || !gains.empty() || !demosaic.empty();
  }
};

void add_raw_options(CLI::App& c, raw_options& o);

// The view's bits and packing, and the settings' raw values, for an input
// of `format`; false with the reason on a value refused or given for an
// input that is not Bayer.
bool resolve_raw_options(const raw_options& o, Lumora::pixel_format format, int& bits,
                         Lumora::raw_packing& packing, std::string& error);
void apply_raw_options(const raw_options& o, Lumora::pipeline_settings& s);

bool is_bayer(Lumora::pixel_format f);

}  // namespace lumora_tool
