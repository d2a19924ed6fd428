// The row ops of the format table, for one kernel set: 32 samples at a time
// through the vector layer's picks and reductions, the row's last few one
// at a time.

#include "pipeline/format_rows.h"

#include <cstring>

#include "utils/kernel_variant.h"
#include "utils/vector/sample_picks.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

// Every Step-th byte from each offset, all planes from one pass over the
// row, which holds Step n bytes.
template <int Step>
void every(const uint8_t* src, const uint8_t (&offsets)[3], int count, uint8_t* const* dst, int n) {
  int x = 0;
  for (; x + 32 <= n; x += 32) {
    uint8_t* const out[3] = {dst[0] + x, count > 1 ? dst[1] + x : nullptr,
                             count > 2 ? dst[2] + x : nullptr};
    pick_samples<Step>(src + Step * x, offsets, count, out);
  }
  for (int k = 0; k < count; ++k)
    for (int t = x; t < n; ++t) dst[k][t] = src[Step * t + offsets[k]];
}

// Each pair as one 16-bit word turned by a byte, whatever the byte order.
void swap_pairs(const uint8_t* __restrict src, uint8_t* __restrict dst, int n) {
  for (int x = 0; x < n / 2; ++x) {
    uint16_t w;
    std::memcpy(&w, src + 2 * x, 2);
    w = static_cast<uint16_t>(w >> 8 | w << 8);
    std::memcpy(dst + 2 * x, &w, 2);
  }
}

// Little-endian words at any address.
template <int Shift>
void reduce(const uint8_t* __restrict src, uint8_t* __restrict dst, int n) {
  int x = 0;
  for (; x + 32 <= n; x += 32) reduce_words<Shift>(src + 2 * x, dst + x);
  for (; x < n; ++x) {
    const unsigned v =
        ((unsigned{src[2 * x]} | unsigned{src[2 * x + 1]} << 8) >> Shift & 0x3FF) + 2;
    dst[x] = static_cast<uint8_t>(v >= 1024 ? 255 : v >> 2);
  }
}

}  // namespace

void read_row_impl(row_op op, const uint8_t* src, const uint8_t (&offsets)[3], int count,
                   uint8_t* const* dst, int n) {
  const uint8_t* from = src + offsets[0];
  switch (op) {
    case row_op::copy: std::memcpy(dst[0], from, static_cast<size_t>(n)); break;
    case row_op::every2: every<2>(src, offsets, count, dst, n); break;
    case row_op::every3: every<3>(src, offsets, count, dst, n); break;
    case row_op::every4: every<4>(src, offsets, count, dst, n); break;
    case row_op::swap_pairs: swap_pairs(from, dst[0], n); break;
    case row_op::high10: reduce<6>(from, dst[0], n); break;
    case row_op::low10: reduce<0>(from, dst[0], n); break;
  }
}

extern const format_row_kernels_t format_row_kernels = {read_row_impl};

LUMORA_KERNELS_END
}  // namespace Lumora
