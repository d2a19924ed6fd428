#pragma once

// Frame descriptions and the completion record exchanged with the host.

#include <cstdint>

#include "lumora_if_app.h"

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
