// `lumora demo`: the sample photograph (or any image) through the processor
// at all four rotations, each timed.

#include "demo_command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "frame_run.h"
#include "image_options.h"
#include "io/image_file.h"
#include "scale_command.h"
#include "tool_errors.h"

namespace lumora_tool {

using namespace Lumora::io;

// Parsing fills o through these bindings, so it must outlive the parser's run; fields without an
// option on the command line keep the defaults shown in the help.
CLI::App* add_demo_command(CLI::App& app, demo_options& o) {
  CLI::App* c = app.add_subcommand(
      "demo", "Process a photograph at all four rotations into a folder, timing each");
  c->add_option("input", o.input, "Input image (default: the bundled sample photograph)");
  c->add_option("--out-dir", o.out_dir, "Folder for the outputs")->capture_default_str();
  c->add_option("--size", o.size, "Output size WIDTHxHEIGHT at rotation 0")->capture_default_str();
  c->add_option("--gamma", o.gamma, "Gamma applied to all three planes")->capture_default_str();
  add_edge_option(*c, o.edge);
  return c;
}

namespace {

// The installed sample (PREFIX/share/lumora, PREFIX/bin holding the tool), or
// the one in the source tree the tool was built from.
std::string default_photo() {
  std::error_code ec;
  // The link leads to the running binary wherever it was started from. Two steps up from
  // /usr/local/bin/lumora give /usr/local, to which the installed sample's relative path is added.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path installed =
        exe.parent_path().parent_path() / LUMORA_SAMPLE_INSTALLED;
    if (std::filesystem::exists(installed, ec)) return installed.string();
  }
  // Reached when the link cannot be read or no installed sample is there. Whether this path exists
  // shows only when the image is read.
  return LUMORA_SAMPLE_PHOTO;
}

// The path as one would type it here: relative to the current folder when it
// is below it (data/garden_960x600.png in the source tree), else as it is.
std::string shown_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  const std::filesystem::path p(path);
  if (ec || !p.is_absolute()) return path;
  // Compares the paths as text, without the disk. From /home/me/src, /home/me/src/data/a.png
  // becomes data/a.png, while /usr/share/a.png would start with ".." and is shown in full. Used
  // for display only; the image is read by its own path.
  const std::filesystem::path below = p.lexically_relative(here);
  return below.empty() || *below.begin() == ".." ? path : below.string();
}

}  // namespace

namespace {

// The settings for one rotation. The check and the real runs both get them from here, so what was
// checked is what runs.
Lumora::pipeline_settings demo_settings(const demo_options& o, int w, int h, int degrees) {
  Lumora::pipeline_settings s;
  s.edge = edge_of(o.edge);
  // The size given is that of the upright picture, so a quarter turn swaps its sides: 640x480
  // becomes 480x640 at 90 and 270 degrees.
  const bool turned = degrees == 90 || degrees == 270;
  s.out_width = turned ? h : w;
  s.out_height = turned ? w : h;
  s.rotate_degrees = degrees;
  const Lumora::gamma_correction_params_t lut = Lumora::gamma_lut(o.gamma);
  s.gamma = {lut, lut, lut};
  return s;
}

}  // namespace

// Checks the size, the gamma, the input and the geometry before it makes the folder, then runs the
// rotations one after another and stops at the first failure. Pictures written before that failure
// stay in the folder.
int run_demo(const demo_options& o) {
  int w = 0;
  int h = 0;
  std::string error;
  if (const int rc = read_size("--size", o.size, w, h, error); rc != 0) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return rc;
  }
  if (!check_gamma(o.gamma, "--gamma", error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  const std::string input = o.input.empty() ? default_photo() : o.input;
  image in;
  const read_result rr = read_image(input, in);
  if (!rr.ok) {
    std::fprintf(stderr, "lumora: %s: %s\n", input.c_str(), rr.error.c_str());
    return EXIT_FILE;
  }
  // Every rotation's geometry before the folder is made.
  for (int degrees : {0, 90})
    if (const Lumora::pipeline_result c =
            Lumora::FramePipeline::check(view_of(in), demo_settings(o, w, h, degrees));
        !c.ok()) {
      // Two angles stand for four: 180 asks for the same output size as 0, and 270 for the same as
      // 90.
      std::fprintf(stderr, "lumora: %s: %s\n", input.c_str(), c.reason.c_str());
      return EXIT_PROCESSING;
    }
  std::error_code ec;
  std::filesystem::create_directories(o.out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "lumora: %s: cannot create the folder: %s\n", o.out_dir.c_str(),
                 ec.message().c_str());
    return EXIT_FILE;
  }
  std::printf("%s: %dx%d, gamma %.2f\n", shown_path(input).c_str(), in.width, in.height, o.gamma);
  // One pipeline serves all four rotations, in turn.
  Lumora::FramePipeline pipeline;
  for (int degrees : {0, 90, 180, 270}) {
    const Lumora::pipeline_settings s = demo_settings(o, w, h, degrees);
    // Only run_frame is timed; writing the PNG comes after the clock is read.
    const auto start = std::chrono::steady_clock::now();
    const process_outcome out = run_frame(pipeline, view_of(in), s);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!out.ok) {
      std::fprintf(stderr, "lumora: %s: %s\n", input.c_str(), out.error.c_str());
      return EXIT_PROCESSING;
    }
    // The name depends on the angle alone, as in rotate_90.png, so a second run into the same
    // folder uses the same four names.
    const std::string path =
        (std::filesystem::path(o.out_dir) / ("rotate_" + std::to_string(degrees) + ".png"))
            .string();
    if (!write_image(path, out.picture, error)) {
      std::fprintf(stderr, "lumora: %s: %s\n", path.c_str(), error.c_str());
      return EXIT_FILE;
    }
    std::printf("  %-28s %4dx%-4d rotated %3d  %7.2f ms\n", path.c_str(), s.out_width, s.out_height,
                degrees, ms);
  }
  return 0;
}

}  // namespace lumora_tool
