// `lumora process`: one image through the RGB planar processor.

#include "process_command.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "image_file.h"
#include "image_options.h"
#include "lut_file.h"
#include "scale_command.h"
#include "tool_errors.h"

namespace lumora_tool {

namespace {

const char* const wb_names[3] = {"--wb-r", "--wb-g", "--wb-b"};

}  // namespace

void add_process_options(CLI::App& c, process_options& o) {
  c.add_option("--size", o.size, "Output size WIDTHxHEIGHT, after rotation (default: input size)");
  c.add_option("--rotate", o.rotate, "Clockwise rotation in degrees (0, 90, 180, 270)")
      ->capture_default_str();
  c.add_option("--format", o.format, "Output layout: rgb888 or planar")
      ->check(CLI::IsMember({"rgb888", "planar"}))
      ->capture_default_str();
  for (int k = 0; k < 3; ++k)
    c.add_option(wb_names[k], o.wb[k], "White balance SUB,ADD,GAIN,SHIFT (default 0,0,128,7)")
        ->delimiter(',')
        ->expected(4);
  auto* g = c.add_option("--gamma", o.gamma, "Gamma curve round(255 * (x / 255)^(1 / G))");
  auto* l = c.add_option("--lut", o.lut_file, "LUT file: 256 bytes, or 256 numbers 0..255");
  g->excludes(l);
  c.add_flag("--raw", o.raw, "Planar output as the three planes one after the other");
  add_mode_options(c, o.fit, o.fill, o.pad);
  add_write_options(c, o.writing);
  add_yuv_input_options(c, o.yuv, true);
}

read_result read_input(const std::string& path, const yuv_input& how, input_frame& f) {
  f.is_raw = how.raw;
  if (how.raw) return read_yuv420(path, how.layout, how.width, how.height, f.raw);
  return read_image(path, f.picture);
}

process_outcome run_input(frame_pipeline& pipeline, const input_frame& f, const yuv_input& how,
                          const process_settings& s) {
  return f.is_raw ? pipeline.run(f.raw, how, s) : pipeline.run(f.picture, s);
}

bool make_settings(const process_options& o, int in_width, int in_height,
                   process_settings& s, std::string& error) {
  s.out_width = in_width;
  s.out_height = in_height;
  if (!o.size.empty() && !parse_size(o.size, s.out_width, s.out_height)) {
    error = "--size must be WIDTHxHEIGHT, got '" + o.size + "'";
    return false;
  }
  s.rotate_degrees = o.rotate;
  s.mode = mode_of(o.fit, o.fill);
  s.pad = pad_of(o.pad);
  s.rgb888 = o.format == "rgb888";
  for (int k = 0; k < 3; ++k) {
    if (o.wb[k].empty()) continue;
    for (int v : o.wb[k])
      if (v < 0 || v > 255) {
        error = std::string(wb_names[k]) + " values must be 0 to 255";
        return false;
      }
    s.wb[k] = {static_cast<uint8_t>(o.wb[k][0]), static_cast<uint8_t>(o.wb[k][1]),
               static_cast<uint8_t>(o.wb[k][2]), static_cast<uint8_t>(o.wb[k][3])};
  }
  Lumora::gamma_correction_params_t lut = identity_lut();
  if (o.gamma != 0.0) {
    if (!(o.gamma > 0.0 && o.gamma < 100.0)) {
      error = "--gamma must be above 0 and below 100";
      return false;
    }
    lut = gamma_lut(o.gamma);
  } else if (!o.lut_file.empty() && !read_lut_file(o.lut_file, lut, error)) {
    return false;
  }
  s.gamma = {lut, lut, lut};
  if (o.raw && s.rgb888) {
    error = "--raw applies to --format planar only";
    return false;
  }
  return true;
}

bool write_outcome(const std::string& path, const process_outcome& out, bool raw,
                   const write_options& opts, std::string& error) {
  if (!raw) return write_image(path, out.picture, error, opts);
  return write_file_in_place(
      path,
      [&out](std::ostream& f) {
        for (int k = 0; k < 3; ++k)
          for (int y = 0; y < out.planes.height(); ++y)
            f.write(reinterpret_cast<const char*>(out.planes.row(k, y)), out.planes.width());
      },
      error);
}

CLI::App* add_process_command(CLI::App& app, process_options& o, process_io& io) {
  CLI::App* c = app.add_subcommand(
      "process", "Scale, white-balance, gamma-correct and rotate an image like a camera frame");
  c->add_option("input", io.input, "Input image (PNG, JPEG, PGM or PPM), or a raw frame with --in-format")
      ->required();
  c->add_option("output", io.output, "Output file (.png, .jpg, .ppm; any name with --raw)")
      ->required();
  add_process_options(*c, o);
  return c;
}

int run_process(const process_options& o, const process_io& io) {
  if (!o.raw && !known_output_extension(io.output)) {
    std::fprintf(stderr, "lumora: %s: unknown output format (use .png, .jpg or .ppm)\n",
                 io.output.c_str());
    return EXIT_USAGE;
  }
  yuv_input how;
  std::string error;
  if (!resolve_yuv_input(o.yuv, how, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  input_frame in;
  const read_result rr = read_input(io.input, how, in);
  if (!rr.ok) {
    std::fprintf(stderr, "lumora: %s: %s\n", io.input.c_str(), rr.error.c_str());
    return EXIT_FILE;
  }
  if (rr.alpha_dropped) std::fprintf(stderr, "lumora: %s: alpha channel dropped\n", io.input.c_str());
  process_settings s;
  if (!make_settings(o, in.width(), in.height(), s, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  const auto start = std::chrono::steady_clock::now();
  frame_pipeline pipeline;
  const process_outcome out = run_input(pipeline, in, how, s);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!out.ok) {
    std::fprintf(stderr, "lumora: %s: %s\n", io.input.c_str(), out.error.c_str());
    return EXIT_PROCESSING;
  }
  if (!write_outcome(io.output, out, o.raw, o.writing, error)) {
    std::fprintf(stderr, "lumora: %s: %s\n", io.output.c_str(), error.c_str());
    return EXIT_FILE;
  }
  std::printf("%s: %dx%d -> %dx%d, rotated %d, %s, %.1f ms\n", io.output.c_str(), in.width(),
              in.height(), s.out_width, s.out_height, s.rotate_degrees, o.format.c_str(), ms);
  return 0;
}

}  // namespace lumora_tool
