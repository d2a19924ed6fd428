/*
 * Loads 8-bit lookup tables from disk for gamma correction. Both public readers go through one
 * parser, which bounds the read, takes a file of the right length as raw bytes and parses any
 * other as text. They differ only in what they do with 256 or 768 values. Tables are copied after
 * the parser has succeeded, so a refused file leaves the caller's tables as they were.
 */
#include "io/lut_file.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "io/image_file.h"

namespace Lumora::io {

namespace {

// 768 numbers with generous spacing fit many times over.
constexpr size_t MAX_LUT_FILE_BYTES = 1 << 16;

// Starts with a colon because the path is put directly in front of it.
const char* const LUT_CONTENT =
    ": a LUT file holds 256 values from 0 to 255 (one table for R, G and B), "
    "or 768 (R, then G, then B)";

// The file's table values: raw bytes when it holds exactly 256 or 768,
// otherwise numbers 0..255 separated by spaces, commas or newlines.
bool read_lut_values(const std::string& path, std::vector<uint8_t>& values, std::string& error) {
  if (const std::string why = unreadable_reason(path); !why.empty()) {
    error = path + ": " + why;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open for reading";
    return false;
  }
  // Read at most a bound: a device or a pipe may never end.
  std::string bytes(MAX_LUT_FILE_BYTES + 1, '\0');
  // A short file sets the stream's fail state here, which is the normal case; gcount() tells how
  // much came. The one byte asked for past the bound tells a file of exactly 65536 bytes from a
  // longer one.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > MAX_LUT_FILE_BYTES) {
    error =
        path + LUT_CONTENT + " (this one passes " + std::to_string(MAX_LUT_FILE_BYTES) + " bytes)";
    return false;
  }
  if (bytes.size() == 256 || bytes.size() == 768) {
    values.assign(bytes.begin(), bytes.end());
    return true;
  }
  // Extraction skips whitespace, so after this both separators parse alike.
  for (char& c : bytes)
    if (c == ',') c = ' ';
  std::istringstream numbers(bytes);
  long v = 0;
  values.clear();
  while (numbers >> v) {
    if (v < 0 || v > 255 || values.size() == 768) break;
    values.push_back(static_cast<uint8_t>(v));
  }
  if (numbers.eof() && (values.size() == 256 || values.size() == 768)) return true;
  error = path + LUT_CONTENT;
  return false;
}

}  // namespace

bool read_lut_file(const std::string& path, Lumora::gamma_correction_params_t& lut,
                   std::string& error) {
  std::vector<uint8_t> values;
  if (!read_lut_values(path, values, error)) return false;
  // The parser also accepts 768 values, which one table cannot hold.
  if (values.size() != 256) {
    error = path + ": a LUT file here holds one table of 256 values from 0 to 255";
    return false;
  }
  std::memcpy(lut.lut, values.data(), 256);
  return true;
}

bool read_lut_tables(const std::string& path,
                     std::array<Lumora::gamma_correction_params_t, 3>& luts, std::string& error) {
  std::vector<uint8_t> values;
  if (!read_lut_values(path, values, error)) return false;
  // With 768 values the tables start at 0, 256 and 512; with 256 the offset stays 0.
  for (size_t k = 0; k < 3; ++k)
    std::memcpy(luts[k].lut, values.data() + (values.size() == 768 ? 256 * k : 0), 256);
  return true;
}

}  // namespace Lumora::io
