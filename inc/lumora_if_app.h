#pragma once

// Types shared with the host application: pixel formats and the completion
// callback.

#include <cstdint>

namespace Lumora {

enum lumora_format_t : uint8_t {
  LUMORA_FORMAT_BAYER_BGGR = 0,
  LUMORA_FORMAT_BAYER_RGGB = 1,
  LUMORA_FORMAT_BAYER_GRBG = 2,
  LUMORA_FORMAT_BAYER_GBRG = 3,
  LUMORA_FORMAT_RGB8_PLANAR = 4,  // three planes of 8-bit samples, R, G, B
  LUMORA_FORMAT_RGB888 = 5,       // one plane of interleaved R, G, B bytes
  LUMORA_FORMAT_MAX = 6,          // number of formats
};

// Plane layouts of a 4:2:0 YUV frame (yuv420_frame_t): a full-size Y plane
// and chroma planes of half the width and height, rounded up.
enum yuv420_layout_t : uint8_t {
  LUMORA_YUV420_NV12 = 0,  // Y, then one plane of interleaved U, V bytes
  LUMORA_YUV420_I420 = 1,  // Y, U, V planes
  LUMORA_YUV420_MAX = 2,   // number of layouts
};

// Called as clbk(clbk_ctx, out_buf) when a frame is done; the result is ignored.
typedef int (*fp_lumora_out_buf_done)(void* clbk_ctx, void* out_buf);

}  // namespace Lumora
