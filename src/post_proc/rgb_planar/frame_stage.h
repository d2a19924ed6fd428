#pragma once

// The stages of the RGB planar processor's chain, in their order, as
// RgbPlanarProcessor::frame_stage reports the one that stopped a frame.

namespace Lumora {

enum class frame_stage_t {
  none,           // no stage failed: the frame succeeded, or there is no result yet
  config,         // formats, sizes and the processor's buffers
  scale,          // the frame scaler, for planar input
  scale_packed,   // the scaler of RGB888 input, read in place
  white_balance,  // white balance of the scaled planes
  gamma,          // gamma correction of the scaled planes
  rotate,         // the rotation into the padded frame
  tensor,         // the tensor written to the output
  pack,           // the planes packed into RGB888 rows
  copy,           // the visible rectangle copied to the output
};

}  // namespace Lumora
