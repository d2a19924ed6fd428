#pragma once

// 4:2:0 test frames in 128-aligned planes, and the conversion formulas
// written out per sample.

#include <algorithm>
#include <cstdint>
#include <random>

#include "lumora_common.h"
#include "post_proc/yuv420_frame.h"
#include "post_proc/yuv420_to_rgb.h"
#include "support/aligned_bytes.h"

namespace lumora_test {

// Owns the planes of one frame; every byte of every plane (row padding
// included) starts as `fill`.
class yuv420_test_frame {
 public:
  yuv420_test_frame(Lumora::yuv420_layout_t layout, int width, int height, int extra_stride = 0,
                    uint8_t fill = 0)
      : m_frame{{static_cast<uint32_t>(width), static_cast<uint32_t>(height)}, layout, {}, {}} {
    for (int k = 0; k < Lumora::yuv420_plane_count(layout); ++k) {
      const uint32_t row = Lumora::yuv420_row_bytes(m_frame, k);
      m_frame.strides[k] = (row + 127) / 128 * 128 + static_cast<uint32_t>(extra_stride);
      m_planes[k] =
          aligned_bytes(size_t{m_frame.strides[k]} * Lumora::yuv420_plane_rows(m_frame, k), fill);
      m_frame.planes[k] = m_planes[k].data();
    }
  }

  const Lumora::yuv420_frame_t& frame() const { return m_frame; }
  Lumora::yuv420_frame_t& frame() { return m_frame; }
  int width() const { return static_cast<int>(m_frame.res.width); }
  int height() const { return static_cast<int>(m_frame.res.height); }

  // Samples at any position inside the planes' strides, padding included.
  uint8_t& y(int x, int row) { return m_frame.planes[0][size_t{m_frame.strides[0]} * row + x]; }
  uint8_t& u(int cx, int crow) { return chroma(0, cx, crow); }
  uint8_t& v(int cx, int crow) { return chroma(1, cx, crow); }

  // Every byte of every plane from the generator, padding included.
  void randomise(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < Lumora::yuv420_plane_count(m_frame.layout); ++k)
      for (size_t i = 0; i < m_planes[k].size(); ++i)
        m_planes[k].data()[i] = static_cast<uint8_t>(rng());
  }

 private:
  uint8_t& chroma(int c, int cx, int crow) {
    if (m_frame.layout == Lumora::LUMORA_YUV420_NV12)
      return m_frame.planes[1][size_t{m_frame.strides[1]} * crow + 2 * cx + c];
    return m_frame.planes[1 + c][size_t{m_frame.strides[1 + c]} * crow + cx];
  }

  Lumora::yuv420_frame_t m_frame;
  aligned_bytes m_planes[3] = {aligned_bytes(0), aligned_bytes(0), aligned_bytes(0)};
};

// The conversion of one sample, channel 0 R, 1 G, 2 B, straight from the
// formulas: c = 298 (Y - 16) or 256 Y, u = U - 128, v = V - 128, each
// channel (c + ... + 128) >> 8 clamped to 0..255.
inline int reference_rgb(Lumora::yuv_matrix_t m, Lumora::yuv_range_t r, int channel, int Y, int U,
                         int V) {
  const bool limited = r == Lumora::LUMORA_YUV_LIMITED;
  const bool bt709 = m == Lumora::LUMORA_YUV_BT709;
  const int c = limited ? 298 * (Y - 16) : 256 * Y;
  const int u = U - 128;
  const int v = V - 128;
  int sum = 0;
  if (limited && !bt709) {
    const int s[3] = {c + 409 * v, c - 100 * u - 208 * v, c + 516 * u};
    sum = s[channel];
  } else if (limited) {
    const int s[3] = {c + 459 * v, c - 55 * u - 136 * v, c + 541 * u};
    sum = s[channel];
  } else if (!bt709) {
    const int s[3] = {c + 359 * v, c - 88 * u - 183 * v, c + 454 * u};
    sum = s[channel];
  } else {
    const int s[3] = {c + 403 * v, c - 48 * u - 120 * v, c + 475 * u};
    sum = s[channel];
  }
  return std::clamp((sum + 128) >> 8, 0, 255);
}

}  // namespace lumora_test
