// Splitting of R, G, B triples into three planes, for one kernel set.

#include "utils/vector/rgb_unpack.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "utils/kernel_variant.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

constexpr int CACHE_LINE = 64;  // bytes per fetch: the cache line of the processors served

}  // namespace

void rgb_unpack_impl(int width, int height, int in_stride, int out_stride, const uint8_t* in,
                     const RgbPlanarPtrs& out_ptrs, int ahead_rows) {
  const int row_bytes = NVEC * vectors_in_row(width);
  const int whole = width / PIECE * PIECE;  // pixels read by whole pieces
  RgbPlanarPtrs out = out_ptrs;
  for (int j = 0; j < height; ++j) {
    const uint8_t* src = in + static_cast<ptrdiff_t>(j) * in_stride;
    const ptrdiff_t out_row = static_cast<ptrdiff_t>(j) * out_stride;
    uint8_t* planes[3] = {out[0] + out_row, out[1] + out_row, out[2] + out_row};
    // The same bytes of the row ahead stream in while this one is split.
    const uint8_t* ahead = ahead_rows ? src + static_cast<ptrdiff_t>(ahead_rows) * in_stride : src;
    int fetched = ahead_rows ? 0 : 3 * whole;
    for (int p = 0; p < whole; p += PIECE) {
      for (; fetched < 3 * (p + PIECE); fetched += CACHE_LINE)
        __builtin_prefetch(ahead + fetched, 0);
      unpack_rgb_piece(src + 3 * p, planes[0] + p, planes[1] + p, planes[2] + p);
    }
    // The last pixels, and zeros up to the end of the row's last vector.
    for (int c = 0; c < 3; ++c) {
      for (int x = whole; x < width; ++x) planes[c][x] = src[3 * x + c];
      for (int x = width; x < row_bytes; ++x) planes[c][x] = 0;
    }
  }
}

LUMORA_KERNELS_END
}  // namespace Lumora
