#pragma once

// The frame the processor receives: three planes of 128-aligned rows, one
// after the other. Usually the input planes themselves; for a stretch beyond
// the scaler's one-pass limit each plane after pass 1 of zebScalerStaged (the
// processor's own scaler then runs pass 2); for fit and fill each plane
// already scaled by the mode to the pre-rotation output size (the
// processor's scaler then runs at 1:1). Every scaling uses the frame
// scaler's options for the edge asked for (scaler_edge_options).

#include <cstdint>
#include <string>

#include "io/image.h"
#include "post_proc/scale_plane_mode.h"
#include "post_proc/scaler_edge.h"

namespace lumora_tool {

// Three planes as the processor reads them: plane k at
// planes + k * lines * stride, 128-byte aligned; stride and lines are
// multiples of 128 covering the width and the height.
struct planar_frame {
  uint8_t* planes = nullptr;
  int width = 0;
  int height = 0;
  uint32_t stride = 0;
  uint32_t lines = 0;

  uint8_t* plane(int k) const { return planes + static_cast<size_t>(k) * lines * stride; }
};

// RGB888 rows as they are in memory (a decoded image, a numpy array or a
// crop of either): width triples per row, stride pixels from one row to the
// next, at any address.
struct packed_frame {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  uint32_t stride = 0;
};

// The image's channels (grey feeds all three) as a frame of its own size,
// held in `storage`.
planar_frame planar_copy(const Lumora::io::image& in, Lumora::io::plane_set& storage);
planar_frame planar_copy(const packed_frame& in, Lumora::io::plane_set& storage);

struct processor_input {
  planar_frame frame;  // the input itself, or the planes in `scaled`
  Lumora::io::plane_set scaled;
};

// Points the frame at fresh planes for w x h held in `scaled`.
void allocate_processor_input(processor_input& out, int w, int h);

// The processor's input size for a frame of in_w x in_h scaled to
// scaled_w x scaled_h (before rotation), and the work bytes of the scaling
// that comes before the processor (0: none, the input goes in as it is)
// with how it scales. Only queries: nothing is allocated.
struct input_plan {
  int width = 0;
  int height = 0;
  unsigned int work = 0;
  Lumora::scale_mode mode = Lumora::scale_mode::stretch;
  Lumora::pad_mode pad = Lumora::pad_mode::gray;
  Lumora::scaler_edge edge = Lumora::scaler_edge::compliant;
};
bool plan_processor_input(int in_w, int in_h, int scaled_w, int scaled_h, Lumora::scale_mode mode,
                          Lumora::pad_mode pad, Lumora::scaler_edge edge, input_plan& plan,
                          std::string& error);

// Prepares the processor's input for a frame scaled to scaled_w x scaled_h
// (before rotation); false with a reason when the sizes cannot be served.
bool make_processor_input(const planar_frame& in, int scaled_w, int scaled_h,
                          Lumora::scale_mode mode, Lumora::pad_mode pad, Lumora::scaler_edge edge,
                          processor_input& out, std::string& error);

// The fit of a packed frame to scaled_w x scaled_h: its content scaled from
// the rows in place (band by band), placed and padded as scale_plane_mode
// places and pads it; false with a reason when the sizes cannot be served.
bool make_packed_fit_input(const packed_frame& in, int scaled_w, int scaled_h, Lumora::pad_mode pad,
                           Lumora::scaler_edge edge, processor_input& out, std::string& error);

}  // namespace lumora_tool
