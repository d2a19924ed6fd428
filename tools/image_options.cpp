// Options shared by the commands that scale and write images.

#include "image_options.h"

#include <cstdio>

namespace lumora_tool {

bool parse_size(const std::string& s, int& w, int& h) {
  char extra = 0;
  return std::sscanf(s.c_str(), "%dx%d%c", &w, &h, &extra) == 2 && w > 0 && h > 0;
}

void add_write_options(CLI::App& c, write_options& o) {
  c.add_option("--quality", o.jpeg_quality, "JPEG output quality, 1 to 100")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  c.add_option_function<std::string>(
       "--subsampling", [&o](const std::string& v) { o.jpeg_subsampling_420 = v == "420"; },
       "JPEG output chroma: 444 (full) or 420 (halved both ways); default 444")
      ->check(CLI::IsMember({"444", "420"}));
}

void add_mode_options(CLI::App& c, bool& fit, bool& fill, std::string& pad) {
  auto* f = c.add_flag("--fit", fit, "Keep the aspect: the whole image inside the size, padded");
  auto* l = c.add_flag("--fill", fill, "Keep the aspect: fill the size, the excess cut at the centre");
  f->excludes(l);
  c.add_option("--pad", pad, "Padding of --fit: zero, gray (0x80) or extend (nearest image sample)")
      ->check(CLI::IsMember({"zero", "gray", "extend"}))
      ->capture_default_str();
}

Lumora::scale_mode mode_of(bool fit, bool fill) {
  if (fit) return Lumora::scale_mode::fit;
  return fill ? Lumora::scale_mode::fill : Lumora::scale_mode::stretch;
}

Lumora::pad_mode pad_of(const std::string& pad) {
  return pad == "zero" ? Lumora::pad_mode::zero
         : pad == "extend" ? Lumora::pad_mode::extend
                           : Lumora::pad_mode::gray;
}

}  // namespace lumora_tool
