// PGM and PPM: binary (P5, P6) and plain ASCII (P2, P3), samples of any
// depth up to 16 bits. Depths other than 8 bits come to 8 as
// round(v * 255 / maxval).

#include <cctype>
#include <fstream>

#include "io/image_file.h"

namespace Lumora::io {

namespace {

constexpr long MAX_PNM_MAXVAL = 65535;

// The next number after whitespace and comments, at most `limit` (so no run
// of digits can wrap it), and the character that ends it consumed: false
// when absent, too large, or not ended by whitespace (or, when `last`, the
// end of the file).
bool read_number(std::istream& in, long limit, long& value, bool last = false) {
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
    if (value > limit) return false;
    c = in.get();
  }
  return c == EOF ? last : std::isspace(c) != 0;
}

uint8_t to_8_bits(long v, long maxval) {
  return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
}

// The bytes left from the current position.
std::streamoff bytes_left(std::istream& in) {
  const std::streampos here = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff left = in.tellg() - here;
  in.seekg(here);
  return left;
}

const read_result truncated = {false, false, "file is truncated"};
const read_result above_maxval = {false, false, "damaged PGM/PPM: a sample above the maxval"};

read_result read_binary_samples(std::istream& in, long maxval, image& img) {
  const size_t count = img.pixels.size();
  if (maxval == 255) {
    in.read(reinterpret_cast<char*>(img.pixels.data()), static_cast<std::streamsize>(count));
    return in.gcount() == static_cast<std::streamsize>(count) ? read_result{true, false, ""}
                                                              : truncated;
  }
  const int bytes = maxval > 255 ? 2 : 1;
  std::vector<unsigned char> row(static_cast<size_t>(img.width) * img.channels * bytes);
  for (size_t done = 0; done < count; done += row.size() / bytes) {
    in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    if (in.gcount() != static_cast<std::streamsize>(row.size())) return truncated;
    for (size_t i = 0; i < row.size() / bytes; ++i) {
      const long v = bytes == 2 ? (row[2 * i] << 8) | row[2 * i + 1] : row[i];
      if (v > maxval) return above_maxval;
      img.pixels[done + i] = to_8_bits(v, maxval);
    }
  }
  return {true, false, ""};
}

read_result read_plain_samples(std::istream& in, long maxval, image& img) {
  const size_t count = img.pixels.size();
  for (size_t i = 0; i < count; ++i) {
    long v = 0;
    if (!read_number(in, MAX_PNM_MAXVAL, v, i + 1 == count)) {
      if (in.eof()) return truncated;
      return {false, false, "damaged plain PGM/PPM: samples are numbers separated by whitespace"};
    }
    if (v > maxval) return above_maxval;
    img.pixels[i] = to_8_bits(v, maxval);
  }
  return {true, false, ""};
}

}  // namespace

read_result read_pnm(const std::string& path, image& img) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, false, "cannot open for reading"};
  char magic[2] = {};
  in.read(magic, 2);
  const bool plain = magic[1] == '2' || magic[1] == '3';
  long w = 0;
  long h = 0;
  long maxval = 0;
  if (!in || magic[0] != 'P' || (!plain && magic[1] != '5' && magic[1] != '6') ||
      !read_number(in, 100000000, w) || !read_number(in, 100000000, h) ||
      !read_number(in, 100000000, maxval))
    return {false, false, "damaged PGM/PPM header"};
  if (maxval < 1 || maxval > MAX_PNM_MAXVAL)
    return {false, false,
            "damaged PGM/PPM header: maxval " + std::to_string(maxval) + " outside 1 to 65535"};
  const int channels = magic[1] == '5' || magic[1] == '2' ? 1 : 3;
  std::string error;
  if (!check_image_size(w, h, channels, error)) return {false, false, error};
  // A file shorter than its header promises is refused before the pixel
  // memory is allocated: a binary sample takes 1 or 2 bytes, a plain one at
  // least a digit and a separator.
  const size_t samples = static_cast<size_t>(w) * h * channels;
  const size_t least = plain ? 2 * samples - 1 : samples * (maxval > 255 ? 2 : 1);
  if (!in || bytes_left(in) < static_cast<std::streamoff>(least)) return truncated;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.channels = channels;
  img.pixels.resize(samples);
  return plain ? read_plain_samples(in, maxval, img) : read_binary_samples(in, maxval, img);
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
