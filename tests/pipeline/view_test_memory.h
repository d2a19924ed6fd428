#pragma once

// Views of any pixel format in guarded memory: a view whose bytes a function
// gives (every format of the table), and raw Bayer frames of each depth and
// packing.

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/pipeline_test_frames.h"
#include "support/raw_samples.h"

namespace lumora_test {

// Byte i of row r of plane k.
using byte_fn = std::function<uint8_t(int k, int i, int r)>;

// A view of `format` whose bytes the function gives: rows `extra` bytes
// beyond their bytes apart, each plane's last byte against an inaccessible
// page.
class format_memory {
 public:
  format_memory(Lumora::pixel_format format, int w, int h, const byte_fn& bytes, size_t extra = 3) {
    m_view.format = format;
    m_view.width = w;
    m_view.height = h;
    for (int k = 0; k < Lumora::pixel_format_planes(format); ++k) {
      const size_t row = Lumora::pixel_format_row_bytes(format, k, w);
      const size_t rows = Lumora::pixel_format_rows(format, k, h);
      const size_t stride = row + extra;
      m_spans.push_back(std::make_unique<guarded_span>((rows - 1) * stride + row));
      uint8_t* base = m_spans.back()->data();
      for (size_t r = 0; r < rows; ++r)
        for (size_t i = 0; i < row; ++i)
          base[r * stride + i] = bytes(k, static_cast<int>(i), static_cast<int>(r));
      m_view.planes[k] = base;
      m_view.strides[k] = stride;
    }
  }
  Lumora::frame_view view(Lumora::yuv_matrix_t m = Lumora::LUMORA_YUV_BT601,
                          Lumora::yuv_range_t r = Lumora::LUMORA_YUV_LIMITED) const {
    Lumora::frame_view v = m_view;
    v.matrix = m;
    v.range = r;
    return v;
  }
  std::vector<uint8_t> snapshot() const {
    std::vector<uint8_t> all;
    for (const auto& s : m_spans) {
      const std::vector<uint8_t> b = s->bytes();
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }

 private:
  Lumora::frame_view m_view;
  std::vector<std::unique_ptr<guarded_span>> m_spans;
};

struct depth {
  int bits;
  Lumora::raw_packing packing;
};
inline constexpr depth depths[] = {
    {8, Lumora::raw_packing::none},  {10, Lumora::raw_packing::mipi},
    {12, Lumora::raw_packing::none}, {12, Lumora::raw_packing::mipi},
    {16, Lumora::raw_packing::none}, {14, Lumora::raw_packing::none}};
inline constexpr Lumora::pixel_format orders[] = {
    Lumora::pixel_format::bayer_bggr, Lumora::pixel_format::bayer_rggb,
    Lumora::pixel_format::bayer_grbg, Lumora::pixel_format::bayer_gbrg};

// A raw frame of smooth colour with detail, at odd addresses: rows 5 bytes
// beyond their bytes apart, the last row's last byte against the page.
class raw_memory {
 public:
  raw_memory(Lumora::pixel_format format, int w, int h, depth d) {
    m_view.format = format;
    m_view.width = w;
    m_view.height = h;
    m_view.bits = d.bits;
    m_view.packing = d.packing;
    const size_t row = Lumora::frame_view_row_bytes(m_view, 0);
    m_view.strides[0] = row + 5;
    m_span = std::make_unique<guarded_span>((h - 1) * m_view.strides[0] + row);
    std::mt19937 rng(static_cast<unsigned>(w * 31 + h + d.bits));
    const int top = (1 << d.bits) - 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int smooth = static_cast<int>(int64_t{top} * ((x * 3 + y * 2) % (w + h)) / (w + h));
        const int v = std::clamp(smooth + static_cast<int>(rng() % 64) - 32, 0, top);
        lumora_test::pack_raw_sample(m_span->data() + y * m_view.strides[0], x, v, d.bits,
                                     d.packing == Lumora::raw_packing::mipi);
      }
    m_view.planes[0] = m_span->data();
  }
  const Lumora::frame_view& view() const { return m_view; }
  std::vector<uint8_t> snapshot() const { return m_span->bytes(); }

 private:
  Lumora::frame_view m_view;
  std::unique_ptr<guarded_span> m_span;
};

}  // namespace lumora_test
