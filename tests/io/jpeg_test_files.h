#pragma once

// JPEG files for the tests, written with libjpeg directly so that layouts
// the tool never writes (progressive, CMYK, odd component counts) can be
// made, and header fields patched afterwards.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace lumora_io_test {

struct jpeg_layout {
  int components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  bool progressive = false;
};

// Smooth samples (JPEG keeps them close): component k of pixel (x, y).
inline uint8_t smooth_sample(int x, int y, int k) {
  return static_cast<uint8_t>(std::min(40 + (x + 2 * y) / 3 + 30 * k, 255));
}

inline void write_test_jpeg(const std::string& path, int w, int h, const jpeg_layout& layout) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * layout.components);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < layout.components; ++k)
        px[(static_cast<size_t>(y) * w + x) * layout.components + k] = smooth_sample(x, y, k);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = layout.components;
  c.in_color_space = layout.space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (layout.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < h; ++y) {
    JSAMPROW row = px.data() + static_cast<size_t>(y) * w * layout.components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The frame header's (SOF0 or SOF2) size fields set to w x h.
inline std::string with_frame_size(std::string jpeg, int w, int h) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto m = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
      jpeg[i + 5] = static_cast<char>(h >> 8);
      jpeg[i + 6] = static_cast<char>(h);
      jpeg[i + 7] = static_cast<char>(w >> 8);
      jpeg[i + 8] = static_cast<char>(w);
      break;
    }
  }
  return jpeg;
}

// A 16x16 JPEG of `components` components, up to the first scan only: a
// frame header and a scan header, which is as far as a reader gets before
// it must decide whether it can serve the file.
inline std::string headers_only_jpeg(int components) {
  std::string j = "\xFF\xD8\xFF\xC0";
  j += static_cast<char>(0);
  j += static_cast<char>(8 + 3 * components);
  j += std::string("\x08\x00\x10\x00\x10", 5);
  j += static_cast<char>(components);
  for (int c = 1; c <= components; ++c) {
    j += static_cast<char>(c);
    j += std::string("\x11\x00", 2);
  }
  j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x00\x00\xFF\xD9", 14);
  return j;
}

// The horizontal and vertical sampling factors of the first component.
inline std::pair<int, int> luma_sampling(const std::string& path) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  const std::pair<int, int> s{d.comp_info[0].h_samp_factor, d.comp_info[0].v_samp_factor};
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return s;
}

}  // namespace lumora_io_test
