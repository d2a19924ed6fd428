// Binary PGM (P5) and PPM (P6) with 8-bit samples.

#include <cctype>
#include <fstream>

#include "io/image_file.h"

namespace Lumora::io {

namespace {

// The next header number, after whitespace and comments; false when absent.
bool read_header_number(std::istream& in, long& value) {
  int c = in.get();
  while (c != EOF && (std::isspace(c) || c == '#')) {
    if (c == '#')
      while (c != EOF && c != '\n') c = in.get();
    c = in.get();
  }
  if (c == EOF || !std::isdigit(c)) return false;
  value = 0;
  while (c != EOF && std::isdigit(c)) {
    if (value > 100000000) return false;
    value = value * 10 + (c - '0');
    c = in.get();
  }
  return c != EOF && std::isspace(c);
}

}  // namespace

read_result read_pnm(const std::string& path, image& img) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, false, "cannot open for reading"};
  char magic[2] = {};
  in.read(magic, 2);
  long w = 0;
  long h = 0;
  long maxval = 0;
  if (!in || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6') ||
      !read_header_number(in, w) || !read_header_number(in, h) ||
      !read_header_number(in, maxval))
    return {false, false, "damaged PGM/PPM header"};
  if (maxval != 255) return {false, false, "unsupported sample depth (only 8-bit, maxval 255)"};
  const int channels = magic[1] == '5' ? 1 : 3;
  std::string error;
  if (!check_image_size(w, h, channels, error)) return {false, false, error};
  // The samples are stored raw: a file shorter than the header promises is
  // refused before the pixel memory is allocated.
  const size_t bytes = static_cast<size_t>(w) * h * channels;
  const std::streampos data_start = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff available = in.tellg() - data_start;
  in.seekg(data_start);
  if (!in || available < static_cast<std::streamoff>(bytes)) return {false, false, "file is truncated"};
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.channels = channels;
  img.pixels.resize(bytes);
  in.read(reinterpret_cast<char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
  if (in.gcount() != static_cast<std::streamsize>(img.pixels.size()))
    return {false, false, "file is truncated"};
  return {true, false, ""};
}

bool write_pnm(const std::string& path, const image& img, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot open for writing";
    return false;
  }
  out << (img.channels == 1 ? "P5\n" : "P6\n") << img.width << ' ' << img.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(img.pixels.data()),
            static_cast<std::streamsize>(img.pixels.size()));
  out.flush();
  if (!out) {
    error = "write failed";
    return false;
  }
  return true;
}

}  // namespace Lumora::io
