// PGM and PPM: binary (P5, P6) and plain ASCII (P2, P3), samples of any
// depth up to 16 bits. Depths other than 8 bits come to 8 as
// round(v * 255 / maxval) in images; grey samples keep their values.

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

namespace {

struct pnm_header {
  bool plain = false;
  int channels = 1;
  long width = 0;
  long height = 0;
  long maxval = 0;
};

// The header, its sizes checked, and the stream at the first sample; a
// file shorter than its header promises is refused before any pixel
// memory is allocated: a binary sample takes 1 or 2 bytes, a plain one at
// least a digit and a separator.
read_result read_header(std::istream& in, pnm_header& h) {
  char magic[2] = {};
  in.read(magic, 2);
  h.plain = magic[1] == '2' || magic[1] == '3';
  if (!in || magic[0] != 'P' || (!h.plain && magic[1] != '5' && magic[1] != '6') ||
      !read_number(in, 100000000, h.width) || !read_number(in, 100000000, h.height) ||
      !read_number(in, 100000000, h.maxval))
    return {false, false, "damaged PGM/PPM header"};
  if (h.maxval < 1 || h.maxval > MAX_PNM_MAXVAL)
    return {false, false,
            "damaged PGM/PPM header: maxval " + std::to_string(h.maxval) + " outside 1 to 65535"};
  h.channels = magic[1] == '5' || magic[1] == '2' ? 1 : 3;
  std::string error;
  if (!check_image_size(h.width, h.height, h.channels, error)) return {false, false, error};
  const size_t samples = static_cast<size_t>(h.width) * h.height * h.channels;
  const size_t least = h.plain ? 2 * samples - 1 : samples * (h.maxval > 255 ? 2 : 1);
  if (!in || bytes_left(in) < static_cast<std::streamoff>(least)) return truncated;
  return {true, false, ""};
}

}  // namespace

read_result read_pnm(const std::string& path, image& img) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, false, "cannot open for reading"};
  pnm_header h;
  if (read_result r = read_header(in, h); !r.ok) return r;
  img.width = static_cast<int>(h.width);
  img.height = static_cast<int>(h.height);
  img.channels = h.channels;
  img.pixels.resize(static_cast<size_t>(h.width) * h.height * h.channels);
  return h.plain ? read_plain_samples(in, h.maxval, img) : read_binary_samples(in, h.maxval, img);
}

read_result read_pgm_grey_samples(const std::string& path, grey_samples& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, false, "cannot open for reading"};
  pnm_header h;
  if (read_result r = read_header(in, h); !r.ok) return r;
  if (h.channels != 1) return {false, false, "a PPM file holds RGB samples, not one grey plane"};
  out.width = static_cast<int>(h.width);
  out.height = static_cast<int>(h.height);
  out.bytes_per_sample = h.maxval > 255 ? 2 : 1;
  out.max_value = h.maxval;
  const size_t count = static_cast<size_t>(h.width) * h.height;
  out.data.resize(count * out.bytes_per_sample);
  if (!h.plain) {
    in.read(reinterpret_cast<char*>(out.data.data()),
            static_cast<std::streamsize>(out.data.size()));
    if (in.gcount() != static_cast<std::streamsize>(out.data.size())) return truncated;
  }
  for (size_t i = 0; i < count; ++i) {
    long v = 0;
    if (h.plain && !read_number(in, MAX_PNM_MAXVAL, v, i + 1 == count)) {
      if (in.eof()) return truncated;
      return {false, false, "damaged plain PGM/PPM: samples are numbers separated by whitespace"};
    }
    uint8_t* at = &out.data[i * out.bytes_per_sample];
    if (!h.plain) v = out.bytes_per_sample == 2 ? at[0] << 8 | at[1] : at[0];  // big-endian
    if (v > h.maxval) return above_maxval;
    at[0] = static_cast<uint8_t>(v);
    if (out.bytes_per_sample == 2) at[1] = static_cast<uint8_t>(v >> 8);
  }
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
