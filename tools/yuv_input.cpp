#include "yuv_input.h"

#include "image_options.h"
#include "io/yuv_file.h"

namespace lumora_tool {

using namespace Lumora;
using namespace Lumora::io;

void add_yuv_input_options(CLI::App& c, yuv_input_options& o, bool colour) {
  auto* format = c.add_option("--in-format", o.format, "Inputs are raw 4:2:0 frames: nv12 or i420")
                     ->check(CLI::IsMember({"nv12", "i420"}));
  auto* size = c.add_option("--in-size", o.size, "Size WIDTHxHEIGHT of the raw input frames");
  format->needs(size);
  size->needs(format);
  if (!colour) return;
  c.add_option("--matrix", o.matrix, "Colour matrix of the raw frames: bt601 or bt709")
      ->check(CLI::IsMember({"bt601", "bt709"}))
      ->needs(format)
      ->capture_default_str();
  c.add_option("--range", o.range, "Range of the raw frames: limited or full")
      ->check(CLI::IsMember({"limited", "full"}))
      ->needs(format)
      ->capture_default_str();
}

bool resolve_yuv_input(const yuv_input_options& o, yuv_input& in, std::string& error) {
  in = yuv_input{};
  if (o.format.empty()) return true;
  if (!parse_yuv_layout(o.format, in.layout)) {
    error = "--in-format must be nv12 or i420, got '" + o.format + "'";
    return false;
  }
  switch (parse_size(o.size, in.width, in.height)) {
    case size_parse::ok: break;
    case size_parse::too_large:
      error = "--in-size " + o.size + ": a raw frame is 1 to " + std::to_string(MAX_IMAGE_SIDE) +
              " pixels per side";
      return false;
    default: error = "--in-size must be WIDTHxHEIGHT, got '" + o.size + "'"; return false;
  }
  in.raw = true;
  in.matrix = o.matrix == "bt709" ? LUMORA_YUV_BT709 : LUMORA_YUV_BT601;
  in.range = o.range == "full" ? LUMORA_YUV_FULL : LUMORA_YUV_LIMITED;
  return true;
}

}  // namespace lumora_tool
