/*
 * Splits interleaved images into one padded plane per channel, joins them again, and bounds the
 * image sizes to be accepted. The planes share one zero-filled buffer, end to end from its first
 * aligned address, which plane() works out on each call and the row accessors build on. from_image
 * and to_image are inverses: the padding is skipped on the way back.
 */
#include "io/image.h"

#include "utils/vector/vector_size.h"

namespace Lumora::io {

namespace {
uint8_t* align128(uint8_t* p) {
  return reinterpret_cast<uint8_t*>(
      zeb_scaler::round_up_to_mulNVEC(reinterpret_cast<uintptr_t>(p)));
}
}  // namespace

// A width of 100 gives a pitch of 128. The extra NVEC bytes leave room to move the start up to an
// aligned address, as the vector's own may not be one.
plane_set::plane_set(int width, int height, int planes)
    : m_width(width),
      m_height(height),
      m_planes(planes),
      m_pitch(static_cast<int>(zeb_scaler::round_up_to_mulNVEC(static_cast<unsigned>(width)))),
      m_storage(static_cast<size_t>(m_pitch) * height * planes + zeb_scaler::NVEC, 0) {}

uint8_t* plane_set::plane(int k) {
  return align128(m_storage.data()) + static_cast<size_t>(k) * m_pitch * m_height;
}

const uint8_t* plane_set::plane(int k) const { return const_cast<plane_set*>(this)->plane(k); }

plane_set plane_set::from_image(const image& img) {
  plane_set p(img.width, img.height, img.channels);
  for (int r = 0; r < img.height; ++r) {
    const uint8_t* src = img.pixels.data() + static_cast<size_t>(r) * img.width * img.channels;
    for (int k = 0; k < img.channels; ++k) {
      uint8_t* dst = p.row(k, r);
      for (int x = 0; x < img.width; ++x) dst[x] = src[x * img.channels + k];
    }
  }
  return p;
}

image plane_set::to_image() const {
  image img;
  img.width = m_width;
  img.height = m_height;
  img.channels = m_planes;
  img.pixels.resize(static_cast<size_t>(m_width) * m_height * m_planes);
  for (int r = 0; r < m_height; ++r) {
    uint8_t* dst = img.pixels.data() + static_cast<size_t>(r) * m_width * m_planes;
    for (int k = 0; k < m_planes; ++k) {
      const uint8_t* src = row(k, r);
      for (int x = 0; x < m_width; ++x) dst[x * m_planes + k] = src[x];
    }
  }
  return img;
}

bool check_image_size(long width, long height, int channels, std::string& error) {
  if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
    error = "image size " + std::to_string(width) + "x" + std::to_string(height) +
            " is outside 1x1 to 65535x65535";
    return false;
  }
  // Computed as long long because 65535 x 65535 x 3 overflows an int. 20000x20000 passes as grey
  // (400 million bytes) but not as RGB (1.2 billion).
  if (static_cast<long long>(width) * height * channels > MAX_IMAGE_BYTES) {
    error = "image of " + std::to_string(width) + "x" + std::to_string(height) +
            " is too large to decode";
    return false;
  }
  return true;
}

}  // namespace Lumora::io
