#pragma once

// The row ends of the executors that filter straight from the row: the
// values that stand for samples outside it, and a padded copy of the
// samples one filter step reads there.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

// Left and right of the row: the first and last sample with opts_EXTEND,
// else the descriptor's edge_pad.
struct row_padding_t {
  row_padding_t(const HScalerDesc& d, const uint8_t* row)
      : left((d.options & opts_EXTEND) ? row[0] : d.edge_pad),
        right((d.options & opts_EXTEND) ? row[d.dims.inwid - 1] : d.edge_pad) {}

  // span[i] = x[first + i] for i < n, x being the row of inwid samples
  // extended by `left` before it and `right` after it; reads only the row.
  void copy_span(const uint8_t* row, int inwid, int64_t first, int n, uint8_t* span) const {
    const auto a = static_cast<int>(std::clamp<int64_t>(-first, 0, n));
    const auto b = static_cast<int>(std::clamp<int64_t>(inwid - first, a, n));
    std::memset(span, left, static_cast<size_t>(a));
    if (b > a) std::memcpy(span + a, row + (first + a), static_cast<size_t>(b - a));
    std::memset(span + b, right, static_cast<size_t>(n - b));
  }

  uint8_t left;
  uint8_t right;
};

LUMORA_KERNELS_END
}  // namespace zeb_scaler
