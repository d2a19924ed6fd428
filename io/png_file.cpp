// PNG through libpng's simplified API: 8-bit grey, grey+alpha, RGB, RGBA and
// palette images are read; alpha is dropped, not composited.

#include <png.h>

#include <cstring>
#include <memory>

#include "io/image_file.h"

namespace Lumora::io {

read_result read_png(const std::string& path, image& img) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    return {false, false, std::string("damaged PNG: ") + png.message};
  if (png.format & PNG_FORMAT_FLAG_LINEAR) {
    png_image_free(&png);
    return {false, false, "unsupported sample depth (16-bit PNG; only 8-bit is supported)"};
  }
  const bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const int channels = colour ? 3 : 1;
  std::string error;
  if (!check_image_size(png.width, png.height, channels + (alpha ? 1 : 0), error)) {
    png_image_free(&png);
    return {false, false, error};
  }
  png.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                      : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  const int stored = channels + (alpha ? 1 : 0);
  // Left uncleared: a damaged file that claims a huge image costs only the
  // rows it really holds.
  const size_t decoded_size = PNG_IMAGE_SIZE(png);
  const auto decoded = std::make_unique_for_overwrite<uint8_t[]>(decoded_size);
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
    for (size_t i = 0; i < n; ++i)
      std::memcpy(&img.pixels[i * channels], &decoded[i * stored], channels);
  }
  return {true, alpha, ""};
}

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
