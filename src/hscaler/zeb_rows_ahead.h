#pragma once

// Input rows that the vertical shrink's row kernels fetch ahead.

#include <cstddef>
#include <cstdint>

#include "utils/kernel_variant.h"

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

// Input rows a row kernel fetches ahead while it computes, column by column
// as it reads its own rows, so that a frame in memory streams in while the
// arithmetic runs. The processors' own prefetchers keep too short a lead
// for a kernel that spends about as long on a row's arithmetic as on
// reading the row from memory: without this a frame from memory took about
// the time from cache plus the time of reading it. Fetching changes no
// byte and never faults.
struct rows_ahead {
  static constexpr int max_rows = 6;  // the one-pass vertical shrink's largest ratio
  static constexpr int line = 64;     // bytes per fetch: the cache line of the processors served

  const uint8_t* rows[max_rows];
  int count = 0;
};

// The lines of the rows ahead over their bytes at .. at + bytes - 1.
inline void fetch_ahead(const rows_ahead& ahead, ptrdiff_t at, int bytes) {
  for (int k = 0; k < ahead.count; ++k)
    for (int b = 0; b < bytes; b += rows_ahead::line) __builtin_prefetch(ahead.rows[k] + at + b, 0);
}

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local
