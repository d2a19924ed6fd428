#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "process_command.h"

namespace lumora_tool {

struct batch_io {
  std::string out_dir;
  std::string stack;  // a .npy file holding every input's tensor, instead of out_dir
  int jobs = 1;
  std::string ext = "png";
  bool overwrite = false;
  std::vector<std::string> inputs;
};

CLI::App* add_batch_command(CLI::App& app, process_options& o, batch_io& io);
int run_batch(const process_options& o, const batch_io& io);

}  // namespace lumora_tool
