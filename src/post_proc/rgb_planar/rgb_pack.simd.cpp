// Interleaving of three planes into R, G, B triples, for one kernel set.

#include "utils/vector/rgb_pack.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "utils/kernel_variant.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

void rgb_pack_impl(int width, int height, int in_stride, int out_stride,
                   const RgbPlanarPtrs& in_ptrs, uint8_t* out) {
  // Counted in whole vectors: a width of 130 takes two of 128, so 256 bytes are read from each
  // plane row and 768 written.
  const int row_bytes = NVEC * vectors_in_row(width);
  for (int j = 0; j < height; ++j) {
    const ptrdiff_t in_row = static_cast<ptrdiff_t>(j) * in_stride;
    const uint8_t* r = in_ptrs[0] + in_row;
    const uint8_t* g = in_ptrs[1] + in_row;
    const uint8_t* b = in_ptrs[2] + in_row;
    uint8_t* o = out + static_cast<ptrdiff_t>(j) * out_stride;
    // Each plane byte becomes one of three output bytes, so the output moves on 3 * p.
    for (int p = 0; p < row_bytes; p += PIECE) pack_rgb_piece(r + p, g + p, b + p, o + 3 * p);
  }
}

LUMORA_KERNELS_END
}  // namespace Lumora
