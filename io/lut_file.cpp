#include "io/lut_file.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "io/image_file.h"

namespace Lumora::io {

namespace {

// 256 numbers with generous spacing fit many times over.
constexpr size_t MAX_LUT_FILE_BYTES = 1 << 16;

}  // namespace

bool read_lut_file(const std::string& path, Lumora::gamma_correction_params_t& lut,
                   std::string& error) {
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
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > MAX_LUT_FILE_BYTES) {
    error = path + ": a LUT file holds 256 values from 0 to 255 (this one passes " +
            std::to_string(MAX_LUT_FILE_BYTES) + " bytes)";
    return false;
  }
  if (bytes.size() == 256) {  // 256 raw bytes
    std::memcpy(lut.lut, bytes.data(), 256);
    return true;
  }
  // Otherwise 256 numbers 0..255, separated by spaces, commas or newlines.
  std::string text = bytes;
  for (char& c : text)
    if (c == ',') c = ' ';
  std::istringstream numbers(text);
  int count = 0;
  long v = 0;
  while (numbers >> v) {
    if (v < 0 || v > 255 || count == 256) {
      error = path + ": a LUT file holds 256 values from 0 to 255";
      return false;
    }
    lut.lut[count++] = static_cast<uint8_t>(v);
  }
  if (count != 256 || !numbers.eof()) {
    error = path + ": a LUT file holds 256 values from 0 to 255";
    return false;
  }
  return true;
}

}  // namespace Lumora::io
