#pragma once

// `lumora video`: a video file's frames through the pipeline, stacked into
// one .npy (N, C, H, W) or (N, H, W, C), or written as images into a folder;
// `--info` prints the metadata.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "process_command.h"

namespace lumora_tool {

struct video_io {
  std::string input;
  std::string output;   // a .npy file
  std::string out_dir;  // images instead
  std::string ext = "png";
  bool info = false;
  bool overwrite = false;
  int every = 0;
  double fps = 0;
  std::vector<int64_t> frames;
  std::vector<double> times;
  int decode_threads = 0;
  std::string seek = "exact";
  bool ignore_rotation = false;
};

CLI::App* add_video_command(CLI::App& app, process_options& o, video_io& io);
int run_video(const process_options& o, const video_io& io);

}  // namespace lumora_tool
