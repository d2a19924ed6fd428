#pragma once

// One job's rows split into bands that run side by side: the calling thread
// and the items it hands to a pool claim bands until none are left, and the
// call returns once every band has run. Which thread runs a band never
// changes what the band computes, so the result is that of one thread.

#include "utils/threading/threadpool.h"

// Bands of rows [0, rows): band b starts at b * rows / bands rounded down to
// a multiple of granule (band `bands` ends at rows). A band left without
// rows by the rounding is skipped.
struct row_bands {
  int rows = 0;
  int bands = 1;
  int granule = 1;

  int first(int band) const;
};

// fn(ctx, band, first, last) runs once for every band with rows; it returns
// 0 or a code. With pool null, or on one of pool's own threads (where
// waiting for its items could wait for ourselves), the calling thread runs
// every band itself, in order. Returns 0, or the code of the topmost band
// that failed.
using row_band_fn = int (*)(void* ctx, int band, int first, int last);
int run_row_bands(ThreadPool* pool, const row_bands& split, row_band_fn fn, void* ctx);

// The same for any callable body(band, first, last) -> int.
template <typename Body>
int run_row_bands(ThreadPool* pool, const row_bands& split, Body& body) {
  return run_row_bands(
      pool, split,
      [](void* ctx, int band, int first, int last) {
        return (*static_cast<Body*>(ctx))(band, first, last);
      },
      &body);
}
