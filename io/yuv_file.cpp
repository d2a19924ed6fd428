/*
 * Converts 4:2:0 frames between tightly packed raw bytes and planes whose rows are padded for
 * vector code. yuv420_geometry works out strides and offsets, and the yuv_frame constructor turns
 * them into pointers into its own storage. Reading checks the frame size, then the file's length,
 * before it allocates; decode_yuv420 makes the same two checks itself because it also accepts
 * bytes straight from a caller. Writing walks the planes in the same order and leaves the padding
 * out.
 */
#include "io/yuv_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "post_proc/yuv420_frame.h"
#include "utils/vector/vector_size.h"

namespace Lumora::io {

using namespace Lumora;

// Each plane starts where the padded rows of the one before it end, so offsets are multiples of
// NVEC just as strides are. I420 at 130x2 gives strides 256, 128 and 128, offsets 0, 512 and 640,
// and a total of 768.
yuv420_frame_t yuv420_geometry(yuv420_layout_t layout, int width, int height, size_t offsets[3],
                               size_t& total) {
  yuv420_frame_t f{};
  f.res = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  f.layout = layout;
  total = 0;
  for (int k = 0; k < yuv420_plane_count(layout); ++k) {
    f.strides[k] = zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(yuv420_row_bytes(f, k)));
    offsets[k] = total;
    total += size_t{f.strides[k]} * yuv420_plane_rows(f, k);
  }
  return f;
}

yuv_frame::yuv_frame(yuv420_layout_t layout, int width, int height) {
  size_t offsets[3] = {};
  size_t total = 0;
  m_frame = yuv420_geometry(layout, width, height, offsets, total);
  // The vector's data may start at any address, so NVEC spare bytes leave room to round the base
  // up. Moving the vector hands over its buffer, which keeps the plane pointers valid in a moved
  // frame.
  m_storage.assign(total + zeb_scaler::NVEC, 0);
  const auto base = zeb_scaler::round_up_to_mulNVEC(reinterpret_cast<uintptr_t>(m_storage.data()));
  for (int k = 0; k < yuv420_plane_count(layout); ++k)
    m_frame.planes[k] = reinterpret_cast<uint8_t*>(base) + offsets[k];
}

bool parse_yuv_layout(const std::string& name, yuv420_layout_t& layout) {
  if (name != "nv12" && name != "i420") return false;
  layout = name == "nv12" ? LUMORA_YUV420_NV12 : LUMORA_YUV420_I420;
  return true;
}

namespace {

bool size_acceptable(int width, int height, std::string& error) {
  if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
    error = "a raw frame is 1 to " + std::to_string(MAX_IMAGE_SIDE) + " pixels per side";
    return false;
  }
  if (yuv420_packed_size(static_cast<uint32_t>(width), static_cast<uint32_t>(height)) >
      static_cast<uint64_t>(MAX_IMAGE_BYTES)) {
    error = "a raw frame larger than " + std::to_string(MAX_IMAGE_BYTES) + " bytes is refused";
    return false;
  }
  return true;
}

std::string length_error(uint64_t expected, uint64_t got, int width, int height) {
  return "a raw " + std::to_string(width) + "x" + std::to_string(height) + " frame is " +
         std::to_string(expected) + " bytes, the file has " + std::to_string(got);
}

}  // namespace

read_result decode_yuv420(const uint8_t* data, size_t size, yuv420_layout_t layout, int width,
                          int height, yuv_frame& out) {
  read_result r;
  if (!size_acceptable(width, height, r.error)) return r;
  const uint64_t expected =
      yuv420_packed_size(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  // The copy below takes its byte counts from the geometry and never looks at size again, so only
  // an exact match will do.
  if (size != expected) {
    r.error = length_error(expected, size, width, height);
    return r;
  }
  yuv_frame f(layout, width, height);
  const yuv420_frame_t& fr = f.frame();
  for (int k = 0; k < yuv420_plane_count(layout); ++k) {
    const uint32_t row = yuv420_row_bytes(fr, k);
    // The source advances by the bytes of a row, the destination by the padded stride.
    for (uint32_t y = 0; y < yuv420_plane_rows(fr, k); ++y, data += row)
      std::memcpy(fr.planes[k] + size_t{fr.strides[k]} * y, data, row);
  }
  // out is replaced only here, so a refused input leaves it as it was.
  out = std::move(f);
  r.ok = true;
  return r;
}

read_result read_yuv420(const std::string& path, yuv420_layout_t layout, int width, int height,
                        yuv_frame& out) {
  read_result r;
  if (!size_acceptable(width, height, r.error)) return r;
  if (r.error = unreadable_reason(path); !r.error.empty()) return r;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    r.error = "cannot open for reading";
    return r;
  }
  // The stream was opened at its end, so the position is the length. A failed tellg gives -1,
  // which becomes a huge unsigned value and is refused by the comparison below.
  const auto length = static_cast<uint64_t>(in.tellg());
  const uint64_t expected =
      yuv420_packed_size(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (length != expected) {
    r.error = length_error(expected, length, width, height);
    return r;
  }
  std::vector<uint8_t> bytes(length);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  if (!in) {
    r.error = "read failed";
    return r;
  }
  return decode_yuv420(bytes.data(), bytes.size(), layout, width, height, out);
}

void write_yuv420_rows(std::ostream& f, const yuv_frame& frame) {
  const yuv420_frame_t& fr = frame.frame();
  for (int k = 0; k < yuv420_plane_count(fr.layout); ++k)
    for (uint32_t y = 0; y < yuv420_plane_rows(fr, k); ++y)
      f.write(reinterpret_cast<const char*>(fr.planes[k] + size_t{fr.strides[k]} * y),
              yuv420_row_bytes(fr, k));
}

bool write_yuv420(const std::string& path, const yuv_frame& frame, std::string& error) {
  return write_file_in_place(
      path, [&frame](std::ostream& f) { write_yuv420_rows(f, frame); }, error);
}

}  // namespace Lumora::io
