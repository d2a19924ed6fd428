#include "yuv_input.h"

#include "image_options.h"
#include "io/yuv_file.h"

#include <fstream>

namespace lumora_tool {

using namespace Lumora;
using namespace Lumora::io;

void add_yuv_input_options(CLI::App& c, yuv_input_options& o, bool colour) {
  auto* format = c.add_option("--in-format", o.format,
                              std::string("Inputs are raw frames of this pixel format: ") +
                                  Lumora::pixel_format_names())
                     ->check([](const std::string& name) {
                       Lumora::pixel_format f;
                       return Lumora::pixel_format_from_name(name.c_str(), f)
                                  ? std::string()
                                  : "unknown pixel format '" + name + "'; the formats are " +
                                        Lumora::pixel_format_names();
                     });
  auto* size = c.add_option("--in-size", o.size, "Size WIDTHxHEIGHT of the raw input frames");
  format->needs(size);
  size->needs(format);
  if (!colour) return;
  add_raw_options(c, o.raw);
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
  if (o.format.empty()) return resolve_raw_options(o.raw, in.format, in.bits, in.packing, error);
  if (!pixel_format_from_name(o.format.c_str(), in.format)) {
    error = "--in-format: unknown pixel format '" + o.format + "'; the formats are " +
            pixel_format_names();
    return false;
  }
  in.yuv420 = parse_yuv_layout(o.format, in.layout);
  switch (parse_size(o.size, in.width, in.height)) {
    case size_parse::ok: break;
    case size_parse::too_large:
      error = "--in-size " + o.size + ": a raw frame is 1 to " + std::to_string(MAX_IMAGE_SIDE) +
              " pixels per side";
      return false;
    default: error = "--in-size must be WIDTHxHEIGHT, got '" + o.size + "'"; return false;
  }
  if (!resolve_raw_options(o.raw, in.format, in.bits, in.packing, error)) return false;
  if (is_bayer(in.format) &&
      (in.width % 2 != 0 || in.height % 2 != 0 || in.width < 4 || in.height < 4)) {
    error = "--in-size " + o.size + ": a Bayer frame's width and height are even, 4 or more";
    return false;
  }
  in.raw = true;
  in.matrix = o.matrix == "bt709" ? LUMORA_YUV_BT709 : LUMORA_YUV_BT601;
  in.range = o.range == "full" ? LUMORA_YUV_FULL : LUMORA_YUV_LIMITED;
  return true;
}

namespace {

// The view's geometry, without its planes.
frame_view view_geometry(const yuv_input& how) {
  frame_view v;
  v.format = how.format;
  v.width = how.width;
  v.height = how.height;
  v.matrix = how.matrix;
  v.range = how.range;
  v.bits = how.bits;
  v.packing = how.packing;
  return v;
}

uint64_t frame_bytes(const yuv_input& how) {
  const frame_view v = view_geometry(how);
  uint64_t total = 0;
  for (int k = 0; k < pixel_format_planes(how.format); ++k)
    total += uint64_t{frame_view_row_bytes(v, k)} * pixel_format_rows(how.format, k, how.height);
  return total;
}

}  // namespace

read_result read_raw_frame(const std::string& path, const yuv_input& how,
                           std::vector<uint8_t>& bytes) {
  read_result r;
  const uint64_t expected = frame_bytes(how);
  const std::string frame = std::string("a raw ") + pixel_format_name(how.format) + " " +
                            std::to_string(how.width) + "x" + std::to_string(how.height) +
                            " frame is " + std::to_string(expected) + " bytes";
  if (expected > static_cast<uint64_t>(MAX_IMAGE_BYTES)) {
    r.error = frame + ", beyond the " + std::to_string(MAX_IMAGE_BYTES) + " bytes read";
    return r;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    r.error = "cannot open for reading";
    return r;
  }
  const auto length = static_cast<uint64_t>(in.tellg());
  if (length != expected) {
    r.error = frame + ", the file has " + std::to_string(length);
    return r;
  }
  bytes.resize(length);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  if (!in) {
    r.error = "read failed";
    return r;
  }
  r.ok = true;
  return r;
}

frame_view raw_view(const std::vector<uint8_t>& bytes, const yuv_input& how) {
  frame_view v = view_geometry(how);
  size_t at = 0;
  for (int k = 0; k < pixel_format_planes(how.format); ++k) {
    v.planes[k] = bytes.data() + at;
    v.strides[k] = frame_view_row_bytes(v, k);
    at += v.strides[k] * pixel_format_rows(how.format, k, how.height);
  }
  return v;
}

}  // namespace lumora_tool
