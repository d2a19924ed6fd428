// The one-pass output row of the vertical shrink: the weighted sum of its
// input rows (utils/vector/weighted_rows.h), fetching the rows ahead vector
// by vector.

#include "hscaler/zeb_vshrink_fused.h"

#include "utils/kernel_variant.h"
#include "utils/vector/weighted_rows.h"

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

using zeb_scaler::NVEC;

row_pairs pair_rows(const vshrink_row_terms& terms) {
  const uint8_t* rows[vshrink_row_terms::max_rows + 1];
  int wts[vshrink_row_terms::max_rows + 1];
  int n = 0;
  for (int i = 0; i < terms.count; ++i) {
    int w = terms.weights[i];
    if (w > 127) {
      rows[n] = terms.rows[i];
      wts[n++] = 64;
      w -= 64;
    }
    rows[n] = terms.rows[i];
    wts[n++] = w;
  }
  row_pairs p;
  for (int i = 0; i < n; i += 2) {
    const bool lone = i + 1 == n;
    p.first[p.count] = rows[i];
    p.second[p.count] = lone ? rows[i] : rows[i + 1];
    p.w01[p.count] = static_cast<uint16_t>(wts[i] | (lone ? 0 : wts[i + 1]) << 8);
    ++p.count;
  }
  return p;
}

void vshrink_fused_row(const vshrink_row_terms& terms, int vecs, const rows_ahead& ahead,
                       uint8_t* outp) {
  zeb_scaler::weighted_rows_to_bytes(terms, pair_rows(terms), vecs, outp,
                                     [&ahead](ptrdiff_t at) { fetch_ahead(ahead, at, NVEC); });
}

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local
