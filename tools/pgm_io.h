#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora_tool {

// An 8-bit grey image whose rows start 128-byte aligned, `pitch` bytes apart.
struct grey_image {
  int width = 0;
  int height = 0;
  int pitch = 0;
  std::vector<uint8_t> storage;

  void allocate(int w, int h);
  uint8_t* row(int r);
  const uint8_t* row(int r) const;
};

// Largest width or height accepted from a file header.
constexpr int MAX_IMAGE_SIDE = 65535;

// Binary PGM (P5, maxval 255). On failure returns false with a reason.
bool read_pgm(const std::string& path, grey_image& img, std::string& error);
bool write_pgm(const std::string& path, const grey_image& img, std::string& error);

}  // namespace lumora_tool
