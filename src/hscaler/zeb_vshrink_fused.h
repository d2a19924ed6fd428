#pragma once

// The vertical shrink without a pre-shrink, one output row at a time: the
// row is the weighted sum of a few whole input rows (plus the fill value's
// share of the rows outside the image), computed in one pass straight to
// 8 bits. The weights of one output row add up to at most 128, so every
// 16-bit sum stays below 32768 and the result equals that of the
// accumulator rows (which add the same terms in another order).

#include <cstdint>

#include "hscaler/do_assert.h"
#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_rows_ahead.h"
#include "utils/kernel_variant.h"

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

// The terms of one output row.
struct vshrink_row_terms {
  // Distinct input rows one output row can draw on when it spans at most
  // fused_max_ratio input rows: its window is two output rows plus the
  // span of one input row.
  static constexpr int max_rows = 16;

  const uint8_t* rows[max_rows];
  int weights[max_rows];
  int count = 0;
  int total_wt = 0;  // all weights given, rows outside the image included
  int fill_sum = 0;  // sum of weight x fill value of the rows outside the image

  void clear() {
    count = 0;
    total_wt = 0;
    fill_sum = 0;
  }

  // A repeated row (the edge rows replicated by opts_EXTEND) adds to its
  // term; a zero weight adds nothing.
  void add_row(const uint8_t* row, int wt) {
    if (wt == 0) return;
    total_wt += wt;
    do_assert(total_wt <= 128);
    if (count > 0 && rows[count - 1] == row) {
      weights[count - 1] += wt;
      return;
    }
    do_assert(count < max_rows);
    rows[count] = row;
    weights[count] = wt;
    ++count;
  }

  void add_fill(int wt, int fillval) {
    total_wt += wt;
    do_assert(total_wt <= 128);
    fill_sum += wt * fillval;
  }
};

// Input rows per output row up to which the terms of a row always fit.
constexpr int fused_max_ratio = 6;
static_assert(rows_ahead::max_rows >= fused_max_ratio, "the rows of one output row fit rows_ahead");

// The terms two rows at a time, for the unsigned-by-signed pair multiply-adds:
// every weight at most 127 (a lone weight of 128 is given as 64 + 64 of the
// same row), a lone last row paired with itself at weight 0.
struct row_pairs {
  static constexpr int max_pairs = vshrink_row_terms::max_rows / 2 + 1;

  const uint8_t* first[max_pairs];
  const uint8_t* second[max_pairs];
  uint16_t w01[max_pairs];  // low byte: the first row's weight
  int count = 0;
};

row_pairs pair_rows(const vshrink_row_terms& terms);

// outp (vecs x 128 bytes) = (sum of weight x row + fill_sum + 64) >> 7;
// reads vecs whole vectors of every row; `ahead` is fetched on the way.
void vshrink_fused_row(const vshrink_row_terms& terms, int vecs, const rows_ahead& ahead,
                       uint8_t* outp);

// The same row shrunk by the exact 2:1 horizontal filter of d (a descriptor
// with shrink_2to1.taps != 0 and no pre-shrink) straight into outp, which
// receives exactly d.dims.outwid bytes; reads each row only within its
// width rounded up to 128. The bytes are those of vshrink_fused_row
// followed by d's row executor. `ahead` is fetched on the way.
void vshrink_fused_row_2to1(const vshrink_row_terms& terms, const zeb_scaler::HScalerDesc& d,
                            const rows_ahead& ahead, uint8_t* outp);

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local
