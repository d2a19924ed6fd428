#pragma once

// Where the colours of a Bayer order lie.

#include <cstdint>

#include "post_proc/bayer/raw_frame.h"

namespace Lumora {

// R, G, B as the demosaic indexes its planes.
enum bayer_colour : int { colour_r = 0, colour_g = 1, colour_b = 2 };

// The colour of the sample at (x, y).
int bayer_colour_at(bayer_order order, int x, int y);

}  // namespace Lumora
