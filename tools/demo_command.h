/*
 * Options and entry points of the demo command: add_demo_command binds the fields to the parser,
 * run_demo reads them afterwards.
 */
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace lumora_tool {

struct demo_options {
  std::string input;
  std::string out_dir = "out";
  std::string size = "640x400";
  double gamma = 1.2;
  std::string edge = "extend";
};

CLI::App* add_demo_command(CLI::App& app, demo_options& o);
int run_demo(const demo_options& o);

}  // namespace lumora_tool
