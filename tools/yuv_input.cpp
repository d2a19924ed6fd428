/*
 * Reads raw camera or video frames, which carry no header, by a description taken from the command
 * line. resolve_yuv_input turns the option texts into a checked yuv_input, and read_raw_frame uses
 * it to compute a frame's size, compare that with the file's length and load one frame. raw_view
 * then points into the loaded bytes with the same plane arithmetic. Bayer samples stored in an
 * image file go through read_bayer_image instead, which takes the size from the file.
 */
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
  // A CLI11 check accepts a value by returning an empty string and refuses it with any other text,
  // which becomes the message.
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
  // Commands that pass false get only the format and size options, and the remaining fields of `o`
  // keep their defaults.
  if (!colour) return;
  add_raw_options(c, o.raw);
  c.add_option("--in-stride", o.strides,
               "Bytes from one row of a raw frame's plane to the next, one value per plane "
               "(default: the rows' own bytes)")
      ->delimiter(',')
      ->needs(format);
  c.add_flag("--in-even-rows", o.even_rows,
             "A raw 4:2:0 frame of odd height has a padding row under its luma plane, as "
             "GStreamer lays frames out")
      ->needs(format);
  // A callback is used so that --frame 0 can be told from no --frame at all: the first picks a
  // frame from a longer file, the second demands a file of exactly one. It holds a reference to
  // `o`, which must still exist when the command line is parsed.
  c.add_option_function<long long>(
       "--frame",
       [&o](long long v) {
         o.frame = v;
         o.frame_given = true;
       },
       "Which frame of a raw file holding several of that size to read, from 0 (default: the "
       "file holds one)")
      ->needs(format);
  c.add_option("--matrix", o.matrix, "Colour matrix of the raw frames: bt601 or bt709")
      ->check(CLI::IsMember({"bt601", "bt709"}))
      ->needs(format)
      ->capture_default_str();
  c.add_option("--range", o.range, "Range of the raw frames: limited or full")
      ->check(CLI::IsMember({"limited", "full"}))
      ->needs(format)
      ->capture_default_str();
}

namespace {

bool is_420(pixel_format f) {
  // Asks how many rows the second plane has for a picture two rows high. One row means the chroma
  // is halved vertically; a format with full-height chroma answers two.
  return pixel_format_planes(f) > 1 && pixel_format_rows(f, 1, 2) == 1;
}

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

// --in-stride, --in-even-rows and --frame against the format and size.
bool resolve_layout(const yuv_input_options& o, yuv_input& in, std::string& error) {
  if (o.size.empty() && (!o.strides.empty() || o.even_rows || o.frame_given)) {
    error = "--in-stride, --in-even-rows and --frame describe raw files of a stated --in-size";
    return false;
  }
  const int planes = pixel_format_planes(in.format);
  if (!o.strides.empty() && static_cast<int>(o.strides.size()) != planes) {
    error = "--in-stride: " + o.format + " frames have " + std::to_string(planes) + " plane" +
            (planes == 1 ? "" : "s") + ", so " + std::to_string(planes) + " stride" +
            (planes == 1 ? "" : "s") + "; got " + std::to_string(o.strides.size());
    return false;
  }
  // Row sizes depend on the width, bits and packing, so these must already be set in `in` when
  // this function is called.
  const frame_view v = view_geometry(in);
  for (size_t k = 0; k < o.strides.size(); ++k) {
    const size_t row = frame_view_row_bytes(v, static_cast<int>(k));
    const std::string& text = o.strides[k];
    // The digits as written: at most 10, so the value never wraps.
    const bool digits = !text.empty() && text.size() <= 10 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    // Text that is not a plain number becomes -1, which is below any row size, so the range test
    // refuses it with the same message.
    const long long stride = digits ? std::stoll(text) : -1;
    // A stride may exceed the row's bytes but not fall short of them, or rows would overlap. For
    // rows of 640 bytes, 640 and 704 pass, while 639 and "64x" are refused.
    if (stride < static_cast<long long>(row) || stride > MAX_IMAGE_BYTES) {
      error = "--in-stride: plane " + std::to_string(k) + " of " + o.format + " " + o.size +
              " frames has rows of " + std::to_string(row) + " bytes; its stride is " +
              std::to_string(row) + " to " + std::to_string(MAX_IMAGE_BYTES) + ", got '" + text +
              "'";
      return false;
    }
    in.strides.push_back(static_cast<size_t>(stride));
  }
  if (o.even_rows && !is_420(in.format)) {
    error = "--in-even-rows: " + o.format + " frames are not 4:2:0, so their luma rows have no pad";
    return false;
  }
  in.even_rows = o.even_rows;
  if (o.frame_given && o.frame < 0) {
    error = "--frame: frames are counted from 0, got " + std::to_string(o.frame);
    return false;
  }
  // -1 records that no frame was chosen, which makes read_raw_frame insist on a file of exactly
  // one frame.
  in.frame = o.frame_given ? o.frame : -1;
  return true;
}

}  // namespace

bool resolve_yuv_input(const yuv_input_options& o, yuv_input& in, std::string& error) {
  in = yuv_input{};
  // Without --in-format only the raw options are resolved, and the function returns before `raw`
  // is set.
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
  // Bayer formats may leave the size out because their samples can come from an image file that
  // states it. The width then stays 0, and read_raw_frame refuses that for a raw file.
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
  // Comes after the size and the raw options, since the stride limits are computed from both.
  if (!resolve_layout(o, in, error)) return false;
  if (in.laid_out()) in.yuv420 = false;  // read where it lies, as every other format
  in.raw = true;
  in.matrix = o.matrix == "bt709" ? LUMORA_YUV_BT709 : LUMORA_YUV_BT601;
  in.range = o.range == "full" ? LUMORA_YUV_FULL : LUMORA_YUV_LIMITED;
  return true;
}

namespace {

// The rows plane k takes in the file, its padding row included.
uint64_t file_rows(const yuv_input& how, int k) {
  const uint64_t rows = pixel_format_rows(how.format, k, how.height);
  // Only the first plane can gain a row, and only at odd heights: 5 luma rows become 6 in the
  // file, while 4 stay 4.
  return rows + (k == 0 && how.even_rows && how.height % 2 != 0 ? 1 : 0);
}

uint64_t plane_stride(const yuv_input& how, const frame_view& v, int k) {
  // resolve_layout allows either no strides or one for each plane, which keeps the index in range.
  return how.strides.empty() ? frame_view_row_bytes(v, k) : how.strides[k];
}

uint64_t frame_bytes(const yuv_input& how) {
  const frame_view v = view_geometry(how);
  uint64_t total = 0;
  // Every row counts with its full stride, the last one included. Two-plane 4:2:0 at 640x480 with
  // strides of 704 takes 704 x 480 + 704 x 240 = 506880 bytes.
  for (int k = 0; k < pixel_format_planes(how.format); ++k)
    total += plane_stride(how, v, k) * file_rows(how, k);
  return total;
}

// "a raw FMT WxH frame [with strides S,...] is N bytes".
std::string frame_words(const yuv_input& how, uint64_t expected) {
  std::string what = std::string("a raw ") + pixel_format_name(how.format) + " " +
                     std::to_string(how.width) + "x" + std::to_string(how.height) + " frame";
  if (!how.strides.empty()) {
    what += " with strides ";
    for (size_t k = 0; k < how.strides.size(); ++k)
      what += (k ? "," : "") + std::to_string(how.strides[k]);
  }
  return what + " is " + std::to_string(expected) + " bytes";
}

// Why a file of `length` bytes does not hold the frame asked for.
std::string length_refusal(const yuv_input& how, uint64_t expected, uint64_t length) {
  std::string what = frame_words(how, expected);
  if (how.frame >= 0) {
    const uint64_t frames = length / expected;
    if (length % expected == 0)
      return what + "; the file holds " + std::to_string(frames) + " (frames 0 to " +
             std::to_string(frames - 1) + "), no frame " + std::to_string(how.frame);
    return what + ", and the file's " + std::to_string(length) + " bytes are not whole frames";
  }
  what += ", the file has " + std::to_string(length);
  // A longer file that divides evenly is most likely a sequence, so the message gives the count:
  // 300 bytes at 100 a frame are 3 frames.
  if (length > expected && length % expected == 0)
    return what + ": " + std::to_string(length / expected) +
           " frames of that size; choose one with --frame N";
  // A luma plane padded to an even row count is the likeliest other layout.
  yuv_input padded = how;
  padded.even_rows = true;
  // Recomputes the frame size with the padding row and offers the option only if the length then
  // fits. An 8-bit three-plane 4:2:0 frame of 4x5 takes 20 + 6 + 6 = 32 bytes, or 36 with the
  // padding, so a file of 36 or 72 bytes gets the hint.
  if (is_420(how.format) && !how.even_rows && how.height % 2 != 0 &&
      length % frame_bytes(padded) == 0)
    return what +
           " (frames whose luma plane has a padding row, as GStreamer writes them: add "
           "--in-even-rows)";
  return what;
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
  // Tested before the file is opened and the buffer resized, so a mistyped size cannot ask for a
  // huge allocation.
  if (expected > static_cast<uint64_t>(MAX_IMAGE_BYTES)) {
    r.error = frame_words(how, expected) + ", beyond the " + std::to_string(MAX_IMAGE_BYTES) +
              " bytes read";
    return r;
  }
  // Opened at the end so that tellg() gives the length; the seek below then moves to the frame.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    r.error = "cannot open for reading";
    return r;
  }
  const auto length = static_cast<uint64_t>(in.tellg());
  const uint64_t index = how.frame < 0 ? 0 : static_cast<uint64_t>(how.frame);
  // Without --frame the length must match exactly. With it, the file must be whole frames and
  // contain the index: in 300 bytes of 100-byte frames, frame 2 is read from offset 200 and frame
  // 3 is refused.
  const bool whole =
      how.frame < 0 ? length == expected : length % expected == 0 && index < length / expected;
  if (!whole) {
    r.error = length_refusal(how, expected, length);
    return r;
  }
  bytes.resize(expected);
  in.seekg(static_cast<std::streamoff>(index * expected));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(expected));
  // A read that comes up short also sets the stream's fail state, so a file that shrank after it
  // was measured is reported here.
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
    // The planes point into `bytes` and nothing is copied, so the vector must outlive the view and
    // not be resized meanwhile. It must hold a whole frame as loaded for the same description.
    v.planes[k] = bytes.data() + at;
    v.strides[k] = plane_stride(how, v, k);
    // The next plane starts after this one's full rows, its padding row included. The sum has to
    // match frame_bytes, or later planes would be read from the wrong place.
    at += v.strides[k] * file_rows(how, k);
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
  // The read succeeded, but the file may still contradict the options. Clearing the flag lets each
  // refusal below just set the error and return.
  r.ok = false;
  frame = how;
  frame.width = g.width;
  frame.height = g.height;
  const std::string file =
      std::to_string(g.width) + "x" + std::to_string(g.height) +
      (g.bytes_per_sample == 2 ? " plane of 16-bit samples" : " plane of 8-bit samples");
  // A width of 0 means no --in-size was given, and the file's own size is taken. A stated size has
  // to agree with it.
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
    // Set here because `frame` began as a copy of the description, whose bits may not be those of
    // an 8-bit file.
    frame.bits = 8;
  } else if (how.bits_given) {
    if (how.bits < 9) {
      r.error = "the file holds a " + file + "; --bits is 9 to 16 for them";
      return r;
    }
  } else {
    // Without --bits the depth comes from the largest value: 1023 gives 10 bits and 4095 gives 12.
    // A 16-bit file whose maximum is only 200 would give 8, so 9 is the floor for such samples.
    frame.bits = std::max(9, static_cast<int>(std::bit_width(static_cast<unsigned>(g.max_value))));
  }
  // The same rule as for --in-size, repeated because this size came from the file and has not been
  // through resolve_yuv_input.
  if (g.width % 2 != 0 || g.height % 2 != 0 || g.width < 4 || g.height < 4) {
    r.error = "the file holds a " + file + "; a Bayer frame's width and height are even, 4 or more";
    return r;
  }
  // Handed over only after every check, so a refusal leaves the caller's `bytes` as they were.
  // `frame` has been changed by then and counts only when `ok` is true.
  bytes = std::move(g.data);
  r.ok = true;
  return r;
}

}  // namespace lumora_tool
