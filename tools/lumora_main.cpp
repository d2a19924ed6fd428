// lumora: command-line front end of the post-processing library.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch_command.h"
#include "build_id.h"
#include "demo_command.h"
#include "lumora_kernels.h"
#include "process_command.h"
#include "scale_command.h"
#include "signal_watch.h"
#include "tool_errors.h"
#if LUMORA_TOOL_VIDEO
#include "video_command.h"
#endif

namespace {

// Each name comes with a space in front, so callers put the result straight after a colon. With no
// sets the result is empty.
std::string carried_sets() {
  std::string names;
  for (int i = 0; i < Lumora::kernel_set_count(); ++i)
    names += std::string(" ") + Lumora::kernel_set_name_at(i);
  return names;
}

// LUMORA_KERNEL_SET naming a set that is not taken, said; empty otherwise.
std::string kernel_set_note() {
  // A null reason means nothing was refused. The getenv below is reached only after a refusal, so
  // it relies on refusals being reported only while the variable is set: appending a null pointer
  // to a string is undefined.
  const char* why = Lumora::kernel_set_environment_refusal();
  if (!why) return "";
  return std::string("LUMORA_KERNEL_SET=") + std::getenv("LUMORA_KERNEL_SET") + " ignored: " + why +
         " (the sets:" + carried_sets() + "); using " + Lumora::kernel_set_name();
}

int run(int argc, char** argv) {
  CLI::App app{"lumora: camera frame post-processing (scaling, white balance, gamma, rotation)"};
  app.set_version_flag("--version", std::string("lumora ") + LUMORA_VERSION);
  app.require_subcommand(1);

  // The parser keeps references into these structs and fills them during parse, so they must
  // outlive it. process and batch share an options type but get separate objects, which keeps
  // their values and defaults apart.
  lumora_tool::scale_options scale_opts;
  CLI::App* scale = lumora_tool::add_scale_command(app, scale_opts);
  lumora_tool::process_options process_opts;
  lumora_tool::process_io process_io;
  CLI::App* process = lumora_tool::add_process_command(app, process_opts, process_io);
  lumora_tool::process_options batch_opts;
  lumora_tool::batch_io batch_io;
  CLI::App* batch = lumora_tool::add_batch_command(app, batch_opts, batch_io);
  lumora_tool::demo_options demo_opts;
  CLI::App* demo = lumora_tool::add_demo_command(app, demo_opts);
#if LUMORA_TOOL_VIDEO
  lumora_tool::process_options video_opts;
  lumora_tool::video_io video_io;
  CLI::App* video = lumora_tool::add_video_command(app, video_opts, video_io);
#endif
  CLI::App* info = app.add_subcommand(
      "info", "Print the version, the build identification and the kernel set in use");

  // --help and --version also arrive here as exceptions. app.exit prints their text and returns 0,
  // which is passed on, while the library's various error codes are folded into EXIT_USAGE.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : lumora_tool::EXIT_USAGE;
  }
  // A subcommand converts to true once it has been parsed, and require_subcommand(1) lets exactly
  // one through.
  if (*scale) return lumora_tool::run_scale(scale_opts);
  if (*process) return lumora_tool::run_process(process_opts, process_io);
  if (*batch) return lumora_tool::run_batch(batch_opts, batch_io);
  if (*demo) return lumora_tool::run_demo(demo_opts);
#if LUMORA_TOOL_VIDEO
  if (*video) return lumora_tool::run_video(video_opts, video_io);
#endif
  if (*info) {
    std::printf("lumora %s\nbuild %s\nkernel set %s (this build carries:%s)\n", LUMORA_VERSION,
                liblumora_postproc_engg_ts, Lumora::kernel_set_name(), carried_sets().c_str());
    if (const std::string note = kernel_set_note(); !note.empty())
      std::printf("%s\n", note.c_str());
    return 0;
  }
  return lumora_tool::EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before run so that the watch covers parsing as well as the command itself. The command's
  // exit code passes through exit_code_after_stop last.
  lumora_tool::watch_stop_signals();
  if (const std::string note = kernel_set_note(); !note.empty())
    std::fprintf(stderr, "lumora: %s\n", note.c_str());
  return lumora_tool::exit_code_after_stop(run(argc, argv));
}
