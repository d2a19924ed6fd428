#pragma once

// Frames for the pipeline's tests: memory that ends at an inaccessible page
// (any read or write past its last byte faults), a picture with detail in
// every channel, and that picture laid out as each kind of view.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipeline/pipeline.h"
#include "post_proc/yuv420_frame.h"

namespace lumora_test {

// `size` bytes whose last byte is followed by an inaccessible page, with an
// inaccessible page before them; every byte starts as `fill`.
class guarded_span {
 public:
  explicit guarded_span(size_t size, uint8_t fill = 0xA5) : m_size(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    m_map_size = body + 2 * page;
    void* p = mmap(nullptr, m_map_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    m_map = static_cast<uint8_t*>(p);
    mprotect(m_map + page, body, PROT_READ | PROT_WRITE);
    m_data = m_map + page + (body - size);
    std::memset(m_data, fill, size);
  }
  guarded_span(const guarded_span&) = delete;
  guarded_span& operator=(const guarded_span&) = delete;
  ~guarded_span() { munmap(m_map, m_map_size); }

  uint8_t* data() { return m_data; }
  size_t size() const { return m_size; }
  std::vector<uint8_t> bytes() const { return {m_data, m_data + m_size}; }

 private:
  size_t m_size;
  size_t m_map_size = 0;
  uint8_t* m_map = nullptr;
  uint8_t* m_data = nullptr;
};

// Sample c (R, G, B) of pixel (x, y) of a w x h picture: gradients, a
// diagonal stripe and a checker, so scaling, rotation and channel order all
// show in the bytes.
inline uint8_t picture_sample(int x, int y, int c, int w, int h) {
  const int gradient = c == 0   ? 255 * x / (w > 1 ? w - 1 : 1)
                       : c == 1 ? 255 * y / (h > 1 ? h - 1 : 1)
                                : 128;
  const int stripe = ((x + 2 * y) / 5) % 4 == 0 ? 60 : 0;
  const int checker = ((x / 3) + (y / 3)) % 2 == 0 ? 25 : 0;
  return static_cast<uint8_t>((gradient + stripe + checker * (c + 1)) % 256);
}

// A 4:2:0 sample of plane k (0 Y; NV12 1 interleaved UV; I420 1 U, 2 V) at
// byte i of row r.
inline uint8_t yuv_sample(int k, int i, int r) {
  return static_cast<uint8_t>(k == 0 ? (i * 7 + r * 3 + (i / 4 + r / 4) % 2 * 40) % 256
                                     : 128 + ((i * 5 + r * 11 + k * 17) % 96) - 48);
}

// The picture as a view of `format`, each plane at the end of guarded
// memory. Unaligned: rows `stride_extra` bytes beyond their bytes apart, the
// last row's last byte against the page, the start wherever that puts it.
// Aligned: 128-byte aligned planes, strides of the row rounded up to 128
// plus `stride_extra` (a multiple of 128), the memory ending with the last
// row's stride (the kernels read aligned rows up to whole vectors).
class view_memory {
 public:
  view_memory(Lumora::pixel_format format, int w, int h, bool aligned, size_t stride_extra)
      : m_view() {
    using Lumora::pixel_format;
    m_view.format = format;
    m_view.width = w;
    m_view.height = h;
    const int planes = format == pixel_format::rgb888 ? 1 : format == pixel_format::nv12 ? 2 : 3;
    for (int k = 0; k < planes; ++k) {
      const size_t row = row_bytes(k);
      const size_t rows = plane_rows(k);
      const size_t stride = (aligned ? (row + 127) / 128 * 128 : row) + stride_extra;
      m_spans.emplace_back(new guarded_span((rows - 1) * stride + (aligned ? stride : row)));
      uint8_t* base = m_spans.back()->data();
      for (size_t r = 0; r < rows; ++r)
        for (size_t i = 0; i < row; ++i) base[r * stride + i] = sample(k, i, r);
      m_view.planes[k] = base;
      m_view.strides[k] = stride;
    }
  }
  ~view_memory() {
    for (guarded_span* s : m_spans) delete s;
  }
  view_memory(const view_memory&) = delete;
  view_memory& operator=(const view_memory&) = delete;

  const Lumora::frame_view& view() const { return m_view; }
  // Every byte of the memory, to show that nothing of it changed.
  std::vector<uint8_t> snapshot() const {
    std::vector<uint8_t> all;
    for (const guarded_span* s : m_spans) {
      const std::vector<uint8_t> b = s->bytes();
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }

 private:
  size_t row_bytes(int k) const {
    using Lumora::pixel_format;
    const auto w = static_cast<size_t>(m_view.width);
    switch (m_view.format) {
      case pixel_format::rgb888: return 3 * w;
      case pixel_format::nv12: return k == 0 ? w : 2 * ((w + 1) / 2);
      case pixel_format::i420:
      case pixel_format::yv12: return k == 0 ? w : (w + 1) / 2;
      default: return w;
    }
  }
  size_t plane_rows(int k) const {
    const bool yuv = m_view.format == Lumora::pixel_format::nv12 ||
                     m_view.format == Lumora::pixel_format::i420 ||
                     m_view.format == Lumora::pixel_format::yv12;
    const auto h = static_cast<size_t>(m_view.height);
    return yuv && k > 0 ? (h + 1) / 2 : h;
  }
  uint8_t sample(int k, size_t i, size_t r) const {
    using Lumora::pixel_format;
    const int x = static_cast<int>(i), y = static_cast<int>(r);
    switch (m_view.format) {
      case pixel_format::rgb888:
        return picture_sample(x / 3, y, x % 3, m_view.width, m_view.height);
      case pixel_format::rgb_planar: return picture_sample(x, y, k, m_view.width, m_view.height);
      default: return yuv_sample(k, x, y);
    }
  }

  Lumora::frame_view m_view;
  std::vector<guarded_span*> m_spans;
};

struct route {
  const char* what;
  int in_w, in_h, out_w, out_h;
  Lumora::scale_mode mode;
  int degrees;
  Lumora::output_kind output;
};

// The routes of the composition: zoom and shrink, the staged shrink beyond
// 16x, fit and fill, rotated, into each kind of output.
inline const route ROUTES[] = {
    {"zoom to RGB888", 45, 31, 130, 70, Lumora::scale_mode::stretch, 0,
     Lumora::output_kind::rgb888},
    {"shrink to planes, 90", 301, 157, 64, 80, Lumora::scale_mode::stretch, 90,
     Lumora::output_kind::planes},
    {"staged 20x to RGB888", 1283, 67, 64, 20, Lumora::scale_mode::stretch, 0,
     Lumora::output_kind::rgb888},
    {"fit to a tensor, 270", 301, 157, 96, 96, Lumora::scale_mode::fit, 270,
     Lumora::output_kind::tensor},
    {"fill to planes, 180", 157, 301, 100, 60, Lumora::scale_mode::fill, 180,
     Lumora::output_kind::planes},
};

inline Lumora::pipeline_settings settings_of(const route& r) {
  Lumora::pipeline_settings s;
  s.out_width = r.out_w;
  s.out_height = r.out_h;
  s.mode = r.mode;
  s.rotate_degrees = r.degrees;
  s.output = r.output;
  s.edge = Lumora::scaler_edge::extend;
  s.gamma[1] = Lumora::gamma_lut(2.2);
  s.wb[2] = {4, 0, 140, 7};
  s.tensor.dtype = Lumora::tensor_dtype::f32;
  s.tensor.mean[0] = 0.485f;
  s.tensor.std[0] = 0.229f;
  return s;
}

constexpr uint8_t OUTPUT_CANARY = 0xA5;

// The output of one frame: written into memory of exactly the bytes check
// reports (rounded up to 128 so the start is aligned, the slack checked to
// be untouched) that ends at an inaccessible page.
inline std::vector<uint8_t> run_guarded(Lumora::FramePipeline& p, const Lumora::frame_view& in,
                                        const Lumora::pipeline_settings& s) {
  const Lumora::pipeline_result c = Lumora::FramePipeline::check(in, s);
  EXPECT_TRUE(c.ok()) << c.reason;
  if (!c.ok()) return {};
  const size_t rounded = (c.output_bytes + 127) / 128 * 128;
  guarded_span out(rounded, OUTPUT_CANARY);
  const Lumora::pipeline_result r = p.run(in, s, out.data());
  EXPECT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(r.output_bytes, c.output_bytes);
  for (size_t i = c.output_bytes; i < rounded; ++i)
    EXPECT_EQ(out.data()[i], OUTPUT_CANARY) << "written past the output, at byte " << i;
  std::vector<uint8_t> bytes = out.bytes();
  bytes.resize(c.output_bytes);
  return bytes;
}

}  // namespace lumora_test
