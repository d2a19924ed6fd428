/*
 * Packs three planes into rows of 3-byte or 4-byte pixels, taking the channel order from the
 * format table and the row kernel from the active set once per call.
 */
#include "pipeline/packed_output.h"

#include "pipeline/pixel_formats.h"
#include "utils/kernel_sets.h"

namespace Lumora {

LUMORA_KERNEL_TABLE(pack_kernels_t, pack_kernels, active_pack_kernels)

namespace {

// The byte of R, G, B and the byte left over, from the format's reads.
void byte_order(const format_descriptor& d, uint8_t (&at)[4]) {
  // For bgra the offsets are 2, 1 and 0, so used becomes 7 and the search below leaves at[3] at 3.
  int used = 0;
  for (int c = 0; c < 3; ++c) {
    at[c] = d.reads[c].offset;
    used |= 1 << at[c];
  }
  at[3] = 0;
  while (used & (1 << at[3])) ++at[3];
}

}  // namespace

int packed_pixel_bytes(pixel_format f) {
  const format_descriptor* d = describe_format(f);
  if (d == nullptr || d->planes != 1 || d->luma_reads != 3) return 0;
  return d->geometry[0].unit_bytes;
}

void pack_planes(const uint8_t* planes, uint32_t stride, uint32_t lines, int w, int h,
                 pixel_format format, uint8_t* dst, size_t out_stride) {
  // The descriptor is used without a null check, so the format must be one for which
  // packed_pixel_bytes is not 0.
  const format_descriptor& d = *describe_format(format);
  const int bytes = d.geometry[0].unit_bytes;
  uint8_t at[4];
  byte_order(d, at);
  const pack_row_fp pack = active_pack_kernels().pack_row;
  const size_t plane = size_t{lines} * stride;
  for (int y = 0; y < h; ++y) {
    const uint8_t* r = planes + static_cast<size_t>(y) * stride;
    pack(r, r + plane, r + 2 * plane, dst + static_cast<size_t>(y) * out_stride * bytes, w, at,
         bytes);
  }
}

}  // namespace Lumora
