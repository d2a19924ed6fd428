#pragma once

// The frame the processor receives: three planes of 128-aligned rows, one
// after the other. Usually the input image itself; for a stretch beyond the
// scaler's one-pass limit each plane after pass 1 of zebScalerStaged (the
// processor's own scaler then runs pass 2); for fit and fill each plane
// already scaled by the mode to the pre-rotation output size (the
// processor's scaler then runs at 1:1). Every scaling uses the frame
// scaler's options, opts_COMPLIANT alone.

#include <cstdint>
#include <string>

#include "image.h"
#include "post_proc/scale_plane_mode.h"

namespace lumora_tool {

struct processor_input {
  int width = 0;
  int height = 0;
  uint32_t stride = 0;  // width rounded up to 128
  uint32_t lines = 0;   // height rounded up to 128
  plane_set frame;      // one plane of 3 x lines rows

  uint8_t* plane(int k) { return frame.plane(0) + static_cast<size_t>(k) * lines * stride; }
};

// Sizes the frame for w x h planes.
void allocate_processor_input(processor_input& out, int w, int h);

// Prepares the processor's input for a frame scaled to scaled_w x scaled_h
// (before rotation); false with a reason when the sizes cannot be served.
bool make_processor_input(const image& in, int scaled_w, int scaled_h, Lumora::scale_mode mode,
                          Lumora::pad_mode pad, processor_input& out, std::string& error);

}  // namespace lumora_tool
