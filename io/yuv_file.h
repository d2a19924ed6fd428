#pragma once

// Raw 4:2:0 files (NV12 or I420): a W x H Y plane, then the chroma rows
// (NV12: interleaved U, V; I420: all of U, then all of V), no headers, no
// padding: exactly W x H + 2 x ceil(W / 2) x ceil(H / 2) bytes.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <lumora/io/image_file.h>
#include <lumora/lumora_common.h>

namespace Lumora::io {

// One frame in 128-byte-aligned planes, each row padded to a multiple of 128.
class yuv_frame {
 public:
  yuv_frame() = default;
  yuv_frame(Lumora::yuv420_layout_t layout, int width, int height);
  // A frame over planes held elsewhere; it owns nothing.
  explicit yuv_frame(const Lumora::yuv420_frame_t& view) : m_frame(view) {}
  // The record points into the storage: moved, never copied.
  yuv_frame(const yuv_frame&) = delete;
  yuv_frame& operator=(const yuv_frame&) = delete;
  yuv_frame(yuv_frame&&) = default;
  yuv_frame& operator=(yuv_frame&&) = default;

  const Lumora::yuv420_frame_t& frame() const { return m_frame; }
  int width() const { return static_cast<int>(m_frame.res.width); }
  int height() const { return static_cast<int>(m_frame.res.height); }
  Lumora::yuv420_layout_t layout() const { return m_frame.layout; }

 private:
  Lumora::yuv420_frame_t m_frame{};
  std::vector<uint8_t> m_storage;
};

// The record of a frame in yuv_frame's layout with no planes (a scaler query
// takes it as it is): the strides, each plane's offset and the bytes in all.
Lumora::yuv420_frame_t yuv420_geometry(Lumora::yuv420_layout_t layout, int width, int height,
                                       size_t offsets[3], size_t& total);

// "nv12" or "i420".
[[nodiscard]] bool parse_yuv_layout(const std::string& name, Lumora::yuv420_layout_t& layout);

// The frame from the bytes of a raw file of the given layout and size;
// refused with a reason when the size is outside 1 to MAX_IMAGE_SIDE per
// side, the frame exceeds MAX_IMAGE_BYTES or the byte count is not exactly
// the frame's.
[[nodiscard]] read_result decode_yuv420(const uint8_t* data, size_t size,
                                        Lumora::yuv420_layout_t layout, int width, int height,
                                        yuv_frame& out);

// The same from a file, its length checked before anything is allocated.
[[nodiscard]] read_result read_yuv420(const std::string& path, Lumora::yuv420_layout_t layout,
                                      int width, int height, yuv_frame& out);

// The frame's bytes as a raw file holds them.
void write_yuv420_rows(std::ostream& f, const yuv_frame& frame);

// Writes the frame as a raw file, through a temporary file renamed into place.
[[nodiscard]] bool write_yuv420(const std::string& path, const yuv_frame& frame,
                                std::string& error);

}  // namespace Lumora::io
