/*
 * Loads and saves 8-bit grey PGM images, holding the pixels in memory as rows that start on
 * 128-byte boundaries. The reader parses the text header, checks depth and size, and only then
 * allocates the image and fills it row by row. The padding between rows exists in memory alone:
 * both directions transfer just `width` bytes per row. Failures come back as false with a short
 * reason that leaves out the path.
 */
#include "pgm_io.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace lumora_tool {

void grey_image::allocate(int w, int h) {
  width = w;
  height = h;
  // Rounds the width up to a multiple of 128: 100 gives 128, 128 stays 128, 129 gives 256.
  pitch = (w + 127) & ~127;
  // The 128 spare bytes let row() move the start forward by up to 127 bytes without running past
  // the end.
  storage.assign(static_cast<size_t>(pitch) * h + 128, 0);
}

// A buffer at 0x1010 has its first row at 0x1080; with a pitch of 128, row 2 is at 0x1180. `r`
// must be below height.
uint8_t* grey_image::row(int r) {
  auto p = reinterpret_cast<uintptr_t>(storage.data());
  return reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127}) + static_cast<size_t>(r) * pitch;
}

const uint8_t* grey_image::row(int r) const { return const_cast<grey_image*>(this)->row(r); }

namespace {

// Reads the next header number, skipping whitespace and comments.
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
    value = value * 10 + (c - '0');
    // Tested after each digit, so the next multiplication starts from at most 1000000 and cannot
    // overflow.
    if (value > 1000000) return false;
    c = in.get();
  }
  // Takes exactly one whitespace byte after the number. After maxval the samples begin right
  // there, so skipping more could swallow pixels.
  return c != EOF && std::isspace(c);
}

}  // namespace

bool read_pgm(const std::string& path, grey_image& img, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open for reading";
    return false;
  }
  char magic[2] = {};
  in.read(magic, 2);
  long w = 0;
  long h = 0;
  long maxval = 0;
  if (!in || magic[0] != 'P' || magic[1] != '5' || !read_header_number(in, w) ||
      !read_header_number(in, h) || !read_header_number(in, maxval)) {
    error = "not a binary PGM (P5) file";
    return false;
  }
  if (maxval != 255) {
    error = "only 8-bit PGM (maxval 255) is supported";
    return false;
  }
  if (w < 1 || h < 1 || w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE) {
    error = "image size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range";
    return false;
  }
  img.allocate(static_cast<int>(w), static_cast<int>(h));
  for (int r = 0; r < img.height; ++r) {
    in.read(reinterpret_cast<char*>(img.row(r)), img.width);
    if (!in) {
      error = "file is truncated";
      return false;
    }
  }
  return true;
}

bool write_pgm(const std::string& path, const grey_image& img, std::string& error) {
  // Written beside the target and renamed, so a failure leaves no partial file.
  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot open for writing";
      return false;
    }
    out << "P5\n" << img.width << ' ' << img.height << "\n255\n";
    for (int r = 0; r < img.height; ++r)
      out.write(reinterpret_cast<const char*>(img.row(r)), img.width);
    // Pushes buffered bytes out so that a full disk shows in the stream state before the rename.
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      error = "write failed";
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    error = "cannot rename the finished file into place";
    return false;
  }
  return true;
}

}  // namespace lumora_tool
