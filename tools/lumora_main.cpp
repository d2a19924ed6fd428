// lumora: command-line front end of the post-processing library.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "build_id.h"
#include "scale_command.h"
#include "tool_errors.h"

int main(int argc, char** argv) {
  CLI::App app{"lumora: camera frame post-processing (scaling, white balance, gamma, rotation)"};
  app.set_version_flag("--version", std::string("lumora ") + LUMORA_VERSION);
  app.require_subcommand(1);

  lumora_tool::scale_options scale_opts;
  CLI::App* scale = lumora_tool::add_scale_command(app, scale_opts);
  CLI::App* info = app.add_subcommand("info", "Print the version and the build identification");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : lumora_tool::EXIT_USAGE;
  }
  if (*scale) return lumora_tool::run_scale(scale_opts);
  if (*info) {
    std::printf("lumora %s\nbuild %s\n", LUMORA_VERSION, liblumora_postproc_engg_ts);
    return 0;
  }
  return lumora_tool::EXIT_USAGE;
}
