#pragma once

// Geometry and buffer rules of 4:2:0 frames (yuv420_frame_t).

#include <cstdint>

#include <lumora/lumora_common.h>

namespace Lumora {

// Chroma samples per row and rows per chroma plane of a W x H frame.
constexpr uint32_t yuv420_chroma_width(uint32_t width) { return (width + 1) / 2; }
constexpr uint32_t yuv420_chroma_height(uint32_t height) { return (height + 1) / 2; }

// Planes the layout uses: 2 for NV12, 3 for I420 (0 for an unknown layout).
int yuv420_plane_count(yuv420_layout_t layout);

// Bytes in one row of plane k (0 Y, 1 U or UV, 2 V) and rows in plane k.
uint32_t yuv420_row_bytes(const yuv420_frame_t& frame, int k);
uint32_t yuv420_plane_rows(const yuv420_frame_t& frame, int k);

// Bytes of a tightly packed frame: W x H + 2 x ceil(W / 2) x ceil(H / 2),
// the size of a raw NV12 or I420 file.
uint64_t yuv420_packed_size(uint32_t width, uint32_t height);

// A stride the 4:2:0 operations take: a positive multiple of 128 below 2^31
// (the plane operations' int strides) of at least `row_bytes`.
bool yuv420_stride_valid(uint32_t stride, uint32_t row_bytes);

// True when every plane the layout uses is present and 128-byte aligned,
// with a valid stride for its row bytes.
bool yuv420_planes_valid(const yuv420_frame_t& frame);

}  // namespace Lumora
