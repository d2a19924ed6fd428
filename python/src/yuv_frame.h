#pragma once

// 4:2:0 frames from numpy planes: NV12 as (Y, UV), I420 as (Y, U, V); Y of
// (H, W), chroma of ceil(H / 2) rows of ceil(W / 2) samples (NV12's UV:
// 2 ceil(W / 2) bytes of interleaved U, V per row).

#include <pybind11/numpy.h>

#include <vector>

#include "image_array.h"
#include "lumora_common.h"
#include "utils/aligned_buffer.h"

namespace lumora_py {

struct yuv_planes {
  Lumora::yuv420_layout_t layout = Lumora::LUMORA_YUV420_NV12;
  int width = 0;
  int height = 0;
  std::vector<image_array> planes;
};

// TypeError unless two or three uint8 2-D arrays; ValueError when their
// shapes do not make one 4:2:0 frame.
yuv_planes describe_yuv(pybind11::handle planes);

// Row bytes and rows of plane k of a width x height frame in this layout.
int yuv_row_bytes(Lumora::yuv420_layout_t layout, int width, int k);
int yuv_rows(int height, int k);
int yuv_plane_count(Lumora::yuv420_layout_t layout);

// The frame record over the planes: each plane in place when the library
// can read it there, otherwise copied into `storage`. False when out of
// memory. Call without the GIL.
bool yuv_frame_of(const yuv_planes& p, AlignedBuffer<unsigned char>& storage,
                  Lumora::yuv420_frame_t& frame);

// A record over fresh aligned planes in `storage` for a frame of that size.
bool yuv_frame_alloc(Lumora::yuv420_layout_t layout, int width, int height,
                     AlignedBuffer<unsigned char>& storage, Lumora::yuv420_frame_t& frame);

}  // namespace lumora_py
