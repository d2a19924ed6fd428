#pragma once

// Frame descriptions and the completion record exchanged with the host.

#include <cstdint>

#include <lumora/lumora_if_app.h>

namespace Lumora {

struct resolution_t {
  uint32_t width;   // visible pixels per row
  uint32_t height;  // visible rows
};

struct frame_params_t {
  resolution_t res;
  // Row pitch: bytes of one plane for LUMORA_FORMAT_RGB8_PLANAR, pixels (three
  // bytes each) for LUMORA_FORMAT_RGB888.
  uint32_t stride;
  uint32_t num_scanlines;  // rows allocated per plane
  lumora_format_t format;
};

// One 4:2:0 frame of width W and height H (odd sizes allowed). Plane 0 is
// Y, W x H samples. The chroma planes have ceil(W / 2) x ceil(H / 2)
// samples; chroma sample (x, y) belongs to the luma samples (2x, 2y) to
// (2x + 1, 2y + 1). I420: plane 1 U, plane 2 V. NV12: plane 1 holds U, V
// pairs, 2 x ceil(W / 2) bytes per row; plane 2 is unused.
struct yuv420_frame_t {
  resolution_t res;
  yuv420_layout_t layout;
  uint8_t* planes[3];
  uint32_t strides[3];  // bytes from one row of the plane to the next
};

struct buffer_requirements_t {
  uint32_t stride_alignment;
  uint32_t num_scanlines_alignment;
};

enum class OutBufDoneCaller : int {
  TERM_CALLER = 0,
  POST_PROCESSOR = 1,
};

struct out_buf_done_clbk_info_t {
  volatile OutBufDoneCaller caller;
  void* clbk_ctx;
  fp_lumora_out_buf_done clbk;

  // Forgets the callback; for the host's own bookkeeping.
  void reset() {
    caller = OutBufDoneCaller::TERM_CALLER;
    clbk_ctx = nullptr;
    clbk = nullptr;
  }
};

}  // namespace Lumora
