#pragma once

// The packed outputs beside RGB888: the processor's planes packed into rows
// of BGR triples or of 4-byte pixels in one of the 32-bit orders, alpha and
// padding written as 255. The processor writes its planes into work memory
// the size of the output; they are packed row by row into the caller's
// memory, whose rows are only written over their pixels.

#include <cstddef>
#include <cstdint>

#include "pipeline/pipeline.h"

namespace Lumora {

// Bytes of one pixel of a packed output format; 0 for a format that is not
// one (rgb888 and bgr: 3, the 32-bit orders: 4).
int packed_pixel_bytes(pixel_format f);

// One row: n pixels from the planes r, g, b into dst. at[0..2]: the bytes
// of R, G and B in a pixel; at[3] the alpha or padding byte (4-byte pixels).
typedef void (*pack_row_fp)(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* dst,
                            int n, const uint8_t (&at)[4], int pixel_bytes);

struct pack_kernels_t {
  pack_row_fp pack_row;
};

// The set for calls starting now.
const pack_kernels_t& active_pack_kernels();

// Planes of w x h (plane k at planes + k * lines * stride) into rows of
// `format` at dst, out_stride pixels apart.
void pack_planes(const uint8_t* planes, uint32_t stride, uint32_t lines, int w, int h,
                 pixel_format format, uint8_t* dst, size_t out_stride);

}  // namespace Lumora
