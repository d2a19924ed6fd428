#include "post_proc/bayer/bayer_colours.h"

namespace Lumora {

int bayer_colour_at(bayer_order order, int x, int y) {
  // Each order's top-left cell, row by row.
  static constexpr int cells[4][4] = {
      {colour_b, colour_g, colour_g, colour_r},  // bggr
      {colour_r, colour_g, colour_g, colour_b},  // rggb
      {colour_g, colour_r, colour_b, colour_g},  // grbg
      {colour_g, colour_b, colour_r, colour_g},  // gbrg
  };
  return cells[static_cast<int>(order)][2 * (y & 1) + (x & 1)];
}

}  // namespace Lumora
