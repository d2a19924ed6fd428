#pragma once

// The 4:2:0 conversion kernel, one per kernel set, and the integer terms it
// works from.
//
// A channel's value is clamp((kY (Y - y0) + a_u u + a_v v + 128) >> 8) with
// kY = 256 + e (e = 42 for limited range, 0 for full). Splitting off 256 Y,
// it is Y + ((e Y + C) >> 8) with C = a_u u + a_v v + 128 - kY y0, and with
// C = 256 q + r (0 <= r < 256) it is Y + q + ((e Y + r) >> 8): q and r
// depend on the chroma sample only and every step fits 16-bit lanes. Each
// product a S of a chroma byte S comes from S x 256 times |a|: the high
// half of that product is floor(|a| S / 256) and the low half's top byte
// |a| S mod 256. A negative a works on 255 - S instead (a S = 255 a + |a|
// (255 - S)), so both halves stay unsigned; the constants collect in k.

#include <cstdint>

#include "lumora_common.h"

namespace Lumora {

struct yuv_chroma_term_t {
  uint16_t mul;   // |a|
  uint16_t flip;  // 0xFF00 when a < 0: S x 256 becomes (255 - S) x 256
};

// One output channel: C = 256 (hi_u + hi_v + kq) + lo_u + lo_v + kr.
struct yuv_channel_terms_t {
  yuv_chroma_term_t u, v;
  uint16_t kq;  // floor(k / 256), two's complement
  uint16_t kr;  // k mod 256
};

struct yuv_to_rgb_terms_t {
  yuv_channel_terms_t ch[3];  // R (v term only), G, B (u term only)
  bool limited;               // e = 42 (kY = 298) rather than 0
};

typedef void (*yuv420_to_rgb_kernel_fp)(const yuv420_frame_t& in, const yuv_to_rgb_terms_t& terms,
                                        uint8_t* const out[3], uint32_t out_stride);

// Y, U and V planes with a chroma row for every luma row: 4:2:2 (chroma
// sample j serves luma samples 2j and 2j + 1) or, with full_chroma, 4:4:4
// (one chroma sample per luma sample). Rows are read up to whole vectors.
struct yuv_rows_t {
  const uint8_t* planes[3];
  uint32_t strides[3];
  int width;
  int height;
  bool full_chroma;
};

typedef void (*yuv_rows_to_rgb_kernel_fp)(const yuv_rows_t& in, const yuv_to_rgb_terms_t& terms,
                                          uint8_t* const out[3], uint32_t out_stride);

struct yuv420_kernels_t {
  yuv420_to_rgb_kernel_fp to_rgb_planar;
  yuv_rows_to_rgb_kernel_fp rows_to_rgb_planar;
};

// The set for calls starting now.
const yuv420_kernels_t& active_yuv420_kernels();

}  // namespace Lumora
