// lumora: command-line front end of the post-processing library.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "build_id.h"
#include "hscaler/zeb_scaler.h"
#include "pgm_io.h"

namespace {

using lumora_tool::grey_image;

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_FILE = 2;
constexpr int EXIT_PROCESSING = 3;

const char* scaler_result_text(int r) {
  switch (r) {
    case res_BADMEMBUF: return "work memory could not be obtained";
    case res_BADSCALEPARM: return "the sizes, scales or options are outside what the scaler accepts";
    case res_INTERNAL_ERR: return "the scaler cannot serve this geometry";
    case res_LOOP_ERR: return "the horizontal program could not be built";
    default: return "unknown scaler error";
  }
}

// A soft diagonal gradient with a grid, so that crops and scaling are visible.
void make_test_pattern(grey_image& img, int w, int h) {
  img.allocate(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool grid = (x % 64 == 0) || (y % 64 == 0);
      img.row(y)[x] = grid ? 255 : static_cast<uint8_t>((x * 255 / (w - 1) + y * 255 / (h - 1)) / 2);
    }
}

bool parse_size(const std::string& s, int& w, int& h) {
  char extra = 0;
  return std::sscanf(s.c_str(), "%dx%d%c", &w, &h, &extra) == 2 && w > 0 && h > 0;
}

struct scale_options {
  std::string input;
  std::string output = "lumora_scaled.pgm";
  std::string size;
  std::string edge = "zero";
  std::vector<float> scale;
  std::vector<float> offset;
  bool center = false;
  bool vflip = false;
  bool interleave2 = false;
  bool compliant = false;
  bool cubic = false;
};

int scaler_options(const scale_options& o) {
  int options = 0;
  if (o.edge == "extend") options |= opts_EXTEND;
  if (o.edge == "gray") options |= opts_PAD_80;
  if (o.center) options |= opts_CENTER;
  if (o.vflip) options |= opts_VFLIP;
  if (o.interleave2) options |= opts_XINTERLEAVE2;
  if (o.compliant) options |= opts_COMPLIANT;
  if (o.cubic) options |= opts_CUBIC;
  return options;
}

int run_scale(const scale_options& o) {
  grey_image in;
  std::string error;
  if (o.input.empty()) {
    make_test_pattern(in, 640, 480);
  } else if (!lumora_tool::read_pgm(o.input, in, error)) {
    std::fprintf(stderr, "lumora: %s: %s\n", o.input.c_str(), error.c_str());
    return EXIT_FILE;
  }
  int out_w = in.width;
  int out_h = in.height;
  if (!o.size.empty() && !parse_size(o.size, out_w, out_h)) {
    std::fprintf(stderr, "lumora: --size must be WIDTHxHEIGHT, got '%s'\n", o.size.c_str());
    return EXIT_USAGE;
  }
  float scales[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (o.scale.size() == 2) {
    scales[0] = o.scale[0];
    scales[1] = o.scale[1];
  }
  if (o.offset.size() == 2) {
    scales[2] = o.offset[0];
    scales[3] = o.offset[1];
  }
  const int options = scaler_options(o);
  const int need = zebScalerDirect(in.width, in.height, nullptr, 0, out_w, out_h, nullptr, 0,
                                   scales, options, nullptr, 0);
  if (need < 0) {
    std::fprintf(stderr, "lumora: cannot scale %dx%d to %dx%d: %s\n", in.width, in.height, out_w,
                 out_h, scaler_result_text(need));
    return EXIT_PROCESSING;
  }
  std::vector<uint8_t> work(static_cast<size_t>(need) + 128);
  grey_image out;
  out.allocate(out_w, out_h);
  const int r = zebScalerDirect(in.width, in.height, in.row(0), static_cast<unsigned>(in.pitch),
                                out_w, out_h, out.row(0), static_cast<unsigned>(out.pitch), scales,
                                options, work.data(), static_cast<unsigned>(work.size()));
  if (r != res_OK) {
    std::fprintf(stderr, "lumora: cannot scale %dx%d to %dx%d: %s\n", in.width, in.height, out_w,
                 out_h, scaler_result_text(r));
    return EXIT_PROCESSING;
  }
  if (!lumora_tool::write_pgm(o.output, out, error)) {
    std::fprintf(stderr, "lumora: %s: %s\n", o.output.c_str(), error.c_str());
    return EXIT_FILE;
  }
  std::printf("%s: %dx%d -> %dx%d\n", o.output.c_str(), in.width, in.height, out_w, out_h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"lumora: camera frame post-processing (scaling, white balance, gamma, rotation)"};
  app.set_version_flag("--version", std::string("lumora ") + LUMORA_VERSION);
  app.require_subcommand(1);

  scale_options so;
  CLI::App* scale = app.add_subcommand("scale", "Scale one grey plane (PGM) with the image scaler");
  scale->add_option("input", so.input, "Input PGM file (a built-in test pattern when omitted)");
  scale->add_option("-o,--output", so.output, "Output PGM file")->capture_default_str();
  scale->add_option("--size", so.size, "Output size WIDTHxHEIGHT (default: the input size)");
  scale->add_option("--edge", so.edge, "Samples outside the image: zero, gray or extend")
      ->check(CLI::IsMember({"zero", "gray", "extend"}))
      ->capture_default_str();
  scale->add_option("--scale", so.scale, "Magnification SX,SY (0 derives it from the sizes)")
      ->delimiter(',')
      ->expected(2);
  scale->add_option("--offset", so.offset, "Input position OX,OY of output pixel 0's centre")
      ->delimiter(',')
      ->expected(2);
  scale->add_flag("--center", so.center, "Centre output on input, ignoring --offset");
  scale->add_flag("--cubic", so.cubic, "Cubic instead of bilinear zoom");
  scale->add_flag("--vflip", so.vflip, "Write the output bottom-up");
  scale->add_flag("--interleave2", so.interleave2, "Rows hold two byte-interleaved channels");
  scale->add_flag("--compliant", so.compliant, "Round the ratios, no repeating pattern");

  CLI::App* info = app.add_subcommand("info", "Print the version and the build identification");

  CLI11_PARSE(app, argc, argv);
  if (*scale) return run_scale(so);
  if (*info) {
    std::printf("lumora %s\nbuild %s\n", LUMORA_VERSION, liblumora_postproc_engg_ts);
    return 0;
  }
  return EXIT_USAGE;
}
