/*
 * Loads a 256-entry lookup table from a file holding either raw bytes or decimal text. The file is
 * read whole and its size alone decides between the two forms; on failure the error names the path
 * and the table may already be partly overwritten.
 */
#include "lut_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "image_file.h"

namespace lumora_tool {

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
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Text cannot be mistaken for raw bytes here: 256 one-digit numbers with 255 separators already
  // take 511 bytes.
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
    // The count test refuses a 257th value before it is stored past the table's end.
    if (v < 0 || v > 255 || count == 256) {
      error = path + ": a LUT file holds 256 values from 0 to 255";
      return false;
    }
    lut.lut[count++] = static_cast<uint8_t>(v);
  }
  // Extraction also stops at a word that is no number, without reaching the end of the text, hence
  // the eof test.
  if (count != 256 || !numbers.eof()) {
    error = path + ": a LUT file holds 256 values from 0 to 255";
    return false;
  }
  return true;
}

}  // namespace lumora_tool
