// Options shared by the commands that scale and write images.

#include "image_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "io/image.h"
#include "pipeline/pipeline.h"
#include "tool_errors.h"

namespace lumora_tool {

using namespace Lumora::io;

namespace {

// A run of decimal digits from `pos`; false when there is none or it is 0.
// Saturates past MAX_IMAGE_SIDE, so no count of digits can wrap it.
bool parse_side(const std::string& s, size_t& pos, long& side) {
  const size_t start = pos;
  side = 0;
  // Once the value is clamped, each further digit gives MAX_IMAGE_SIDE + 1 again. Leading zeros
  // are accepted: "007" is 7.
  for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos)
    side = std::min(side * 10 + (s[pos] - '0'), MAX_IMAGE_SIDE + 1);
  return pos > start && side > 0;
}

}  // namespace

size_parse parse_size(const std::string& s, int& w, int& h) {
  size_t pos = 0;
  long sw = 0;
  long sh = 0;
  // pos walks the text once: for "640x480" the first side stops at 3, the 'x' moves it to 4 and
  // the second side ends at 7, the length. Anything left over, such as a trailing space, is
  // malformed. The end test must precede s[pos++].
  if (!parse_side(s, pos, sw) || pos == s.size() || s[pos++] != 'x' || !parse_side(s, pos, sh) ||
      pos != s.size())
    return size_parse::malformed;
  // Tested after the syntax, so a huge side in a broken text still counts as malformed. w and h
  // are written only on ok.
  if (sw > MAX_IMAGE_SIDE || sh > MAX_IMAGE_SIDE) return size_parse::too_large;
  w = static_cast<int>(sw);
  h = static_cast<int>(sh);
  return size_parse::ok;
}

int read_size(const char* name, const std::string& text, int& w, int& h, std::string& error) {
  switch (parse_size(text, w, h)) {
    case size_parse::ok:
      // Multiplied as long long because the product can exceed 32 bits: 30000 x 30000 x 3 is
      // 2700000000.
      if (static_cast<long long>(w) * h * 3 <= MAX_IMAGE_BYTES) return 0;
      error = std::string(name) + " " + text + ": an output larger than " +
              std::to_string(MAX_IMAGE_BYTES >> 30) +
              " GiB of RGB pixels, the largest image the tool reads";
      return EXIT_PROCESSING;
    case size_parse::too_large:
      error = std::string(name) + " " + text + ": a side beyond " + std::to_string(MAX_IMAGE_SIDE) +
              " pixels, the largest the scaler takes";
      return EXIT_PROCESSING;
    default:
      error =
          std::string(name) + " must be WIDTHxHEIGHT (whole numbers from 1), got '" + text + "'";
      return EXIT_USAGE;
  }
}

bool check_gamma(double g, const char* name, std::string& error) {
  if (Lumora::gamma_valid(g)) return true;
  char text[32];
  // %g keeps tiny values readable: -1e-9 prints as -1e-09, where std::to_string would give
  // -0.000000.
  std::snprintf(text, sizeof text, "%g", g);
  error = std::string(name) + " must be a finite number above 0, got " + text;
  return false;
}

void add_write_options(CLI::App& c, write_options& o, bool& given) {
  // The callbacks hold references to o and given, so both must live until the command line is
  // parsed. A default does not set given, which lets check_jpeg_options tell an explicit --quality
  // from none.
  c.add_option("--quality", o.jpeg_quality, "JPEG output quality, 1 to 100")
      ->check(CLI::Range(1, 100))
      ->capture_default_str()
      ->each([&given](const std::string&) { given = true; });
  c.add_option_function<std::string>(
       "--subsampling",
       [&o, &given](const std::string& v) {
         o.jpeg_subsampling_420 = v == "420";
         given = true;
       },
       "JPEG output chroma: 444 (full) or 420 (halved both ways); default 444")
      ->check(CLI::IsMember({"444", "420"}));
}

bool is_jpeg_path(const std::string& path) {
  const std::string ext = extension_of(path);
  return ext == "jpg" || ext == "jpeg";
}

std::string check_jpeg_options(bool given, bool jpeg_output) {
  if (!given || jpeg_output) return "";
  return "--quality and --subsampling apply to JPEG outputs (.jpg, .jpeg)";
}

std::string check_pad_option(const std::string& pad, bool fit) {
  // pad stays empty until --pad is given, so even an explicit "gray" is refused without --fit.
  if (pad.empty() || fit) return "";
  return "--pad " + pad + " is the padding of --fit: give --fit, or drop --pad";
}

void add_mode_options(CLI::App& c, bool& fit, bool& fill, std::string& pad) {
  auto* f = c.add_flag("--fit", fit, "Keep the aspect: the whole image inside the size, padded");
  auto* l =
      c.add_flag("--fill", fill, "Keep the aspect: fill the size, the excess cut at the centre");
  f->excludes(l);
  c.add_option("--pad", pad,
               "Padding of --fit: zero, gray (0x80, the default) or extend (nearest image sample)")
      ->check(CLI::IsMember({"zero", "gray", "extend"}));
}

Lumora::scale_mode mode_of(bool fit, bool fill) {
  // Fit would win if both were set, but the parser already rejects that pair.
  if (fit) return Lumora::scale_mode::fit;
  return fill ? Lumora::scale_mode::fill : Lumora::scale_mode::stretch;
}

Lumora::pad_mode pad_of(const std::string& pad) {
  // An empty text, meaning no --pad, falls through to gray; the parser admits no other unlisted
  // value.
  return pad == "zero"     ? Lumora::pad_mode::zero
         : pad == "extend" ? Lumora::pad_mode::extend
                           : Lumora::pad_mode::gray;
}

void add_edge_option(CLI::App& c, std::string& edge) {
  // The default shown in the help is what edge holds at this moment, so the caller must set it
  // beforehand.
  c.add_option("--edge", edge,
               "Samples beyond the image's edges: extend (the nearest edge sample) or compliant "
               "(zeros, the processor's defined bytes)")
      ->check(CLI::IsMember({"extend", "compliant"}))
      ->capture_default_str();
}

Lumora::scaler_edge edge_of(const std::string& edge) {
  // Any text other than "compliant", an empty one included, means extend.
  return edge == "compliant" ? Lumora::scaler_edge::compliant : Lumora::scaler_edge::extend;
}

}  // namespace lumora_tool
