#pragma once

// Images as the files hold them: 8-bit grey or RGB, interleaved,
// and their split into 128-byte-aligned planes for the library.

#include <cstdint>
#include <string>
#include <vector>

namespace Lumora::io {

// Largest width or height the scaler handles, and the largest decoded image
// the readers accept; both are checked against a file's header before any
// pixel memory is allocated.
constexpr long MAX_IMAGE_SIDE = 65535;
constexpr long long MAX_IMAGE_BYTES = 1LL << 30;

struct image {
  int width = 0;
  int height = 0;
  int channels = 0;             // 1 (grey) or 3 (RGB)
  std::vector<uint8_t> pixels;  // rows of width * channels bytes, no padding
};

// One plane per channel, each row starting 128-byte aligned.
class plane_set {
 public:
  plane_set() = default;
  plane_set(int width, int height, int planes);

  int width() const { return m_width; }
  int height() const { return m_height; }
  int planes() const { return m_planes; }
  int pitch() const { return m_pitch; }
  uint8_t* plane(int k);
  const uint8_t* plane(int k) const;
  uint8_t* row(int k, int r) { return plane(k) + static_cast<size_t>(r) * m_pitch; }
  const uint8_t* row(int k, int r) const { return plane(k) + static_cast<size_t>(r) * m_pitch; }

  static plane_set from_image(const image& img);
  image to_image() const;

 private:
  int m_width = 0;
  int m_height = 0;
  int m_planes = 0;
  int m_pitch = 0;
  std::vector<uint8_t> m_storage;
};

// True when the dimensions are acceptable; otherwise sets a reason.
[[nodiscard]] bool check_image_size(long width, long height, int channels, std::string& error);

}  // namespace Lumora::io
