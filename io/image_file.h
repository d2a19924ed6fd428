#pragma once

// Reading and writing image files: PNG (through libpng), JPEG (through
// libjpeg) and PGM/PPM (read binary or plain, any depth to 16 bits; written
// binary, 8 bits).

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <lumora/io/image.h>

namespace Lumora::io {

struct read_result {
  bool ok = false;
  bool alpha_dropped = false;  // the file had an alpha channel, now gone
  std::string error;           // the reason, when !ok
};

// How JPEG files are written: quality 1 to 100, and 4:2:0 chroma instead of
// 4:4:4 (which keeps the colours of small images intact).
struct write_options {
  int jpeg_quality = 92;
  bool jpeg_subsampling_420 = false;
};

// Why `path` cannot be read as a file (the system's reason, or that it is a
// folder); empty when it can.
std::string unreadable_reason(const std::string& path);

// Detects the format from the file's first bytes.
[[nodiscard]] read_result read_image(const std::string& path, image& img);

// A grey image's samples as the file holds them, none rescaled: how raw
// sensor planes are kept in PNG and PGM files. Samples of up to 8 bits
// take a byte each, deeper ones a 16-bit little-endian word; max_value is
// the largest sample the file allows (a PGM's maxval; 255 or 65535 for
// PNG, whose deeper samples span the whole range).
struct grey_samples {
  int width = 0;
  int height = 0;
  int bytes_per_sample = 1;
  long max_value = 255;
  std::vector<uint8_t> data;  // rows of width * bytes_per_sample bytes
};

// An 8- or 16-bit grey PNG, or a grey PGM (binary or plain), detected from
// the file's first bytes; colour, alpha, palette and PNGs of 1 to 4 bits
// are refused, naming what the file holds.
[[nodiscard]] read_result read_grey_samples(const std::string& path, grey_samples& out);

// The format follows the extension: .png, .jpg or .jpeg, .pgm (grey), .ppm
// (RGB).
// Written to a temporary file beside the target, then renamed into place,
// so a failure leaves no partial output.
[[nodiscard]] bool write_image(const std::string& path, const image& img, std::string& error,
                               const write_options& opts = {});

// The file at `path` itself, in the format the extension `ext` names (as
// write_image, without the dot): for a path that cannot be renamed into,
// such as a memory file's. A failure may leave part of a file there.
[[nodiscard]] bool write_image_as(const std::string& path, const std::string& ext, const image& img,
                                  std::string& error, const write_options& opts = {});

// Writes `path` through write(stream) into a temporary file beside it, then
// renames that into place: a failure leaves no file behind.
[[nodiscard]] bool write_file_in_place(const std::string& path,
                                       const std::function<void(std::ostream&)>& write,
                                       std::string& error);

// The two halves of that: the temporary name beside `path`, and the rename
// into place (which removes the temporary file when it fails, or instead of
// renaming once a stop was asked for: write_hooks.h).
std::string temporary_path(const std::string& path);
[[nodiscard]] bool move_into_place(const std::string& tmp, const std::string& path,
                                   std::string& error);

// Removes the temporary files that runs killed outright left beside these
// outputs (OUTPUT.part<pid> of a process that is gone); a live run's stay.
void remove_stale_temporaries(const std::vector<std::string>& outputs);

// The extension of the path's last component in lower case; "" without one.
std::string extension_of(const std::string& path);

// Whether write_image knows the extension of `path`.
bool known_output_extension(const std::string& path);

// Format-specific parts.
[[nodiscard]] read_result read_png(const std::string& path, image& img);
[[nodiscard]] bool write_png(const std::string& path, const image& img, std::string& error);
[[nodiscard]] read_result read_pnm(const std::string& path, image& img);
[[nodiscard]] read_result read_png_grey_samples(const std::string& path, grey_samples& out);
[[nodiscard]] read_result read_pgm_grey_samples(const std::string& path, grey_samples& out);
[[nodiscard]] bool write_pnm(const std::string& path, const image& img, std::string& error);
[[nodiscard]] read_result read_jpeg(const std::string& path, image& img);
[[nodiscard]] bool write_jpeg(const std::string& path, const image& img, const write_options& opts,
                              std::string& error);

}  // namespace Lumora::io
