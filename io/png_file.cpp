// PNG through libpng's simplified API: 8-bit grey, grey+alpha, RGB, RGBA and
// palette images are read; alpha is dropped, not composited. 16-bit images
// go through the plain API, so that their samples are not gamma-converted:
// each is reduced to v8 = (v16 * 255 + 32895) >> 16, round(v16 / 257).

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "io/image_file.h"

namespace Lumora::io {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct png_file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};

// A file open for libpng's plain API and its read structures, destroyed
// with it. Each reader sets its own setjmp: libpng's errors jump back into
// the function that called it.
class png_plain_reader {
 public:
  // A constructor cannot return a reason, so a failed step leaves null pointers behind for
  // failure() to interpret. With no callbacks given, libpng's default error handler jumps to the
  // setjmp of the calling function.
  explicit png_plain_reader(const std::string& path) : m_file(std::fopen(path.c_str(), "rb")) {
    if (!m_file) return;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info = png ? png_create_info_struct(png) : nullptr;
  }
  png_plain_reader(const png_plain_reader&) = delete;
  png_plain_reader& operator=(const png_plain_reader&) = delete;
  // Runs before m_file is destroyed, so the file outlives the structures reading from it. libpng
  // accepts a null png here, as after a failed open.
  ~png_plain_reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

  // Why the reader cannot start, or nullptr; then png_init_io is done.
  const char* failure() {
    // The file is tested first: a failed open leaves info null too and would be reported as lack
    // of memory. A null info also covers a null png, since it is not created without one.
    if (!m_file) return "cannot open for reading";
    if (info == nullptr) return "out of memory";
    png_init_io(png, m_file.get());
    return nullptr;
  }

  // Borrowed by the readers; this object keeps ownership, so they must not destroy them.
  png_structp png = nullptr;
  png_infop info = nullptr;

 private:
  std::unique_ptr<FILE, png_file_closer> m_file;
};

// The samples of a 16-bit image, alpha dropped.
read_result read_png16(const std::string& path, image& img) {
  png_plain_reader reader(path);
  if (const char* why = reader.failure()) return {false, false, why};
  png_structp png = reader.png;
  png_infop info = reader.info;
  // Declared ahead of the setjmp because they own heap memory: a jump must not pass over their
  // construction, and the error return still has to release them.
  std::vector<uint8_t> rows;
  std::vector<png_bytep> row_pointers;
  if (setjmp(png_jmpbuf(png))) return {false, false, "damaged PNG"};
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const int channels = (type & PNG_COLOR_MASK_COLOR) ? 3 : 1;
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  const int stored = channels + (alpha ? 1 : 0);
  // Checked before any pixel memory is allocated, at 2 bytes per stored sample, alpha included: 8
  // per pixel for RGBA. The string's scope ends with this statement, so no later libpng call can
  // jump past its destructor.
  if (std::string error; !check_image_size(w, h, 2 * stored, error)) return {false, false, error};
  // Must precede png_read_update_info, which settles the row layout that png_get_rowbytes then
  // reports.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row = png_get_rowbytes(png, info);
  rows.resize(row * h);
  row_pointers.resize(h);
  // Taken after the last resize of rows, which could have moved the buffer.
  for (png_uint_32 y = 0; y < h; ++y) row_pointers[y] = rows.data() + y * row;
  png_read_image(png, row_pointers.data());
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.channels = channels;
  img.pixels.resize(size_t{w} * h * channels);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // Pixels are `stored` samples apart but only the first `channels` are read, which is what
        // drops alpha. In RGBA, blue of pixel 1 starts at byte 2 * (1 * 4 + 2) = 12 of its row.
        const uint8_t* s = &rows[y * row + 2 * (x * stored + c)];
        const uint32_t v16 = uint32_t{s[0]} << 8 | s[1];  // big-endian samples
        // Rounds to nearest, where taking the high byte would truncate: 128 gives 65535 >> 16 = 0,
        // 129 gives 65790 >> 16 = 1, and 65535 gives 255. The largest intermediate value,
        // 16744320, fits 32 bits.
        img.pixels[(y * w + x) * channels + c] = static_cast<uint8_t>((v16 * 255 + 32895) >> 16);
      }
  return {true, alpha, ""};
}

}  // namespace

// Delivers the samples at their stored depth, without scaling, so a file that would need
// conversion is refused. `out` is filled in while decoding and may be partly written on failure;
// use it only when the result is ok.
read_result read_png_grey_samples(const std::string& path, grey_samples& out) {
  png_plain_reader reader(path);
  if (const char* why = reader.failure()) return {false, false, why};
  png_structp png = reader.png;
  png_infop info = reader.info;
  std::vector<png_bytep> row_pointers;
  if (setjmp(png_jmpbuf(png))) return {false, false, "damaged PNG"};
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // Palette comes first because its colour type also carries the colour bit and would otherwise be
  // reported as RGB.
  const char* refused = type == PNG_COLOR_TYPE_PALETTE       ? "palette colours"
                        : (type & PNG_COLOR_MASK_COLOR) != 0 ? "RGB samples"
                        : (type & PNG_COLOR_MASK_ALPHA) != 0 ? "grey samples with alpha"
                        : depth < 8                          ? "grey samples of under 8 bits"
                                                             : nullptr;
  if (refused != nullptr)
    return {false, false,
            std::string("the PNG holds ") + refused + "; a raw plane is 8- or 16-bit grey"};
  const int bytes = depth == 16 ? 2 : 1;
  if (std::string error; !check_image_size(w, h, bytes, error)) return {false, false, error};
  // PNG stores the high byte first: 0x1234 arrives as 12 34 and is delivered as 34 12.
  if (bytes == 2) png_set_swap(png);  // little-endian words
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.bytes_per_sample = bytes;
  out.max_value = bytes == 2 ? 65535 : 255;
  // One channel of 8 or 16 bits leaves no padding, so this is the row size libpng uses.
  const size_t row = size_t{w} * bytes;
  out.data.resize(row * h);
  row_pointers.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) row_pointers[y] = out.data.data() + y * row;
  png_read_image(png, row_pointers.data());
  return {true, false, ""};
}

read_result read_png(const std::string& path, image& img) {
  png_image png;
  // libpng expects the structure zeroed, its opaque pointer above all, with the version set,
  // before reading begins.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    return {false, false, std::string("damaged PNG: ") + png.message};
  // The simplified API marks a 16-bit file with this flag. Its state is released first, since the
  // other reader opens the path anew.
  if (png.format & PNG_FORMAT_FLAG_LINEAR) {
    png_image_free(&png);
    return read_png16(path, img);
  }
  const bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const int channels = colour ? 3 : 1;
  std::string error;
  // Alpha counts here because the decode buffer holds it, even though the image will not. From a
  // successful begin until the finishing read, an early return has to free the libpng state
  // itself.
  if (!check_image_size(png.width, png.height, channels + (alpha ? 1 : 0), error)) {
    png_image_free(&png);
    return {false, false, error};
  }
  // Asking for a format without a colour map makes libpng expand palettes. Alpha is requested
  // whenever present, because leaving it out would make libpng composite the pixels.
  png.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                      : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  const int stored = channels + (alpha ? 1 : 0);
  // Left uncleared: a damaged file that claims a huge image costs only the
  // rows it really holds.
  const size_t decoded_size = PNG_IMAGE_SIZE(png);
  const auto decoded = std::make_unique_for_overwrite<uint8_t[]>(decoded_size);
  // Frees the libpng state whether it succeeds or fails, so no png_image_free follows. A row
  // stride of 0 means tightly packed rows.
  if (!png_image_finish_read(&png, nullptr, decoded.get(), 0, nullptr))
    return {false, false, std::string("damaged PNG: ") + png.message};

  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  img.channels = channels;
  if (!alpha) {
    img.pixels.assign(decoded.get(), decoded.get() + decoded_size);
  } else {
    const size_t n = static_cast<size_t>(img.width) * img.height;
    img.pixels.resize(n * channels);
    // Copies the leading colour bytes of each pixel: RGBA 10 20 30 40 becomes 10 20 30.
    for (size_t i = 0; i < n; ++i)
      std::memcpy(&img.pixels[i * channels], &decoded[i * stored], channels);
  }
  return {true, alpha, ""};
}

// Any channel count other than 1 is written as RGB, so the pixels must then hold three bytes each,
// in rows without padding.
bool write_png(const std::string& path, const image& img, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(img.width);
  png.height = static_cast<png_uint_32>(img.height);
  png.format = img.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, img.pixels.data(), 0, nullptr)) {
    error = std::string("cannot write PNG: ") + png.message;
    return false;
  }
  return true;
}

}  // namespace Lumora::io
