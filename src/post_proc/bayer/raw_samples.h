#pragma once

// One raw row turned into 8-bit samples: black level, reduction to 8 bits,
// raw gain of each sample's colour.

#include <cstdint>

#include "post_proc/bayer/raw_frame.h"

namespace Lumora {

// R, G, B as the demosaic indexes its planes.
enum bayer_colour : int { colour_r = 0, colour_g = 1, colour_b = 2 };

// The colour of the sample at (x, y).
int bayer_colour_at(bayer_order order, int x, int y);

// Row y of the frame (0 <= y < height) as width 8-bit samples at out.
void raw_row_to_8bit(const raw_frame_t& frame, const raw_settings_t& settings, int y, uint8_t* out);

}  // namespace Lumora
