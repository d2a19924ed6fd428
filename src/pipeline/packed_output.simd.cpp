// The packing of planes into packed pixel rows, for one kernel set: each
// 4-byte pixel composed as one word (shifts the same for every lane), so
// every set's compiler turns the loop into its own vectors.

#include "pipeline/packed_output.h"

#include <cstring>

#include "utils/kernel_variant.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

void pack4(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
           uint8_t* __restrict dst, int n, const uint8_t (&at)[4]) {
  const unsigned sr = 8u * at[0], sg = 8u * at[1], sb = 8u * at[2];
  const uint32_t alpha = 0xFFu << (8u * at[3]);
  for (int x = 0; x < n; ++x) {
    const uint32_t word =
        (uint32_t{r[x]} << sr) | (uint32_t{g[x]} << sg) | (uint32_t{b[x]} << sb) | alpha;
    // Little-endian bytes: byte k of the pixel is bits 8k to 8k + 7.
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    std::memcpy(dst + 4 * static_cast<size_t>(x), bytes, 4);
  }
}

void pack3(const uint8_t* __restrict p0, const uint8_t* __restrict p1, const uint8_t* __restrict p2,
           uint8_t* __restrict dst, int n) {
  for (int x = 0; x < n; ++x) {
    dst[3 * x] = p0[x];
    dst[3 * x + 1] = p1[x];
    dst[3 * x + 2] = p2[x];
  }
}

}  // namespace

void pack_row_impl(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* dst, int n,
                   const uint8_t (&at)[4], int pixel_bytes) {
  if (pixel_bytes == 4) {
    pack4(r, g, b, dst, n, at);
    return;
  }
  const uint8_t* by_byte[3];
  by_byte[at[0]] = r;
  by_byte[at[1]] = g;
  by_byte[at[2]] = b;
  pack3(by_byte[0], by_byte[1], by_byte[2], dst, n);
}

extern const pack_kernels_t pack_kernels = {pack_row_impl};

LUMORA_KERNELS_END
}  // namespace Lumora
