#include "yuv_input.h"

#include "image_options.h"
#include "io/yuv_file.h"

#include <algorithm>
#include <bit>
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
  auto* size = c.add_option("--in-size", o.size,
                            "Size WIDTHxHEIGHT of the raw input frames (Bayer PNG and PGM files "
                            "carry their own)");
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
  if (!resolve_raw_options(o.raw, in.format, in.bits, in.packing, error)) return false;
  in.bits_given = o.raw.bits != 0;
  in.half_picture = o.raw.demosaic == "quad";
  if (o.size.empty() && !is_bayer(in.format)) {
    error = "--in-format " + o.format + " needs --in-size WIDTHxHEIGHT";
    return false;
  }
  if (!o.size.empty()) switch (parse_size(o.size, in.width, in.height)) {
      case size_parse::ok: break;
      case size_parse::too_large:
        error = "--in-size " + o.size + ": a raw frame is 1 to " + std::to_string(MAX_IMAGE_SIDE) +
                " pixels per side";
        return false;
      default: error = "--in-size must be WIDTHxHEIGHT, got '" + o.size + "'"; return false;
    }
  if (is_bayer(in.format) && !o.size.empty() &&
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
  if (how.width == 0) {
    r.error = std::string("a raw ") + pixel_format_name(how.format) +
              " file needs --in-size WIDTHxHEIGHT; PNG and PGM files (.png, .pgm) carry their "
              "size";
    return r;
  }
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

bool bayer_image_path(const std::string& path) {
  const std::string ext = extension_of(path);
  return ext == "png" || ext == "pgm" || ext == "ppm" || ext == "jpg" || ext == "jpeg";
}

read_result read_bayer_image(const std::string& path, const yuv_input& how,
                             std::vector<uint8_t>& bytes, yuv_input& frame) {
  grey_samples g;
  read_result r = read_grey_samples(path, g);
  if (!r.ok) return r;
  r.ok = false;
  frame = how;
  frame.width = g.width;
  frame.height = g.height;
  const std::string file =
      std::to_string(g.width) + "x" + std::to_string(g.height) +
      (g.bytes_per_sample == 2 ? " plane of 16-bit samples" : " plane of 8-bit samples");
  if (how.width != 0 && (how.width != g.width || how.height != g.height)) {
    r.error = "the file holds a " + file + ", not the --in-size " + std::to_string(how.width) +
              "x" + std::to_string(how.height);
    return r;
  }
  if (how.packing == raw_packing::mipi) {
    r.error = "the file holds a " + file + "; --packing mipi describes raw files";
    return r;
  }
  if (g.bytes_per_sample == 1) {
    if (how.bits_given && how.bits != 8) {
      r.error = "the file holds a " + file + ", not --bits " + std::to_string(how.bits);
      return r;
    }
    frame.bits = 8;
  } else if (how.bits_given) {
    if (how.bits < 9) {
      r.error = "the file holds a " + file + "; --bits is 9 to 16 for them";
      return r;
    }
  } else {
    frame.bits = std::max(9, static_cast<int>(std::bit_width(static_cast<unsigned>(g.max_value))));
  }
  if (g.width % 2 != 0 || g.height % 2 != 0 || g.width < 4 || g.height < 4) {
    r.error = "the file holds a " + file + "; a Bayer frame's width and height are even, 4 or more";
    return r;
  }
  bytes = std::move(g.data);
  r.ok = true;
  return r;
}

}  // namespace lumora_tool
