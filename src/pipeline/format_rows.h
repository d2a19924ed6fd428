#pragma once

// The one reader of the format table: rows of a view made into the rows of
// the planes the scalers work on, a band at a time, as the band driver asks
// for them (zeb_scaler_bands.h). Each row is read from the view's bytes
// only, at any address; the staged row is zeroed from its samples to its
// end rounded up to 128 bytes.

#include <cstddef>
#include <cstdint>

#include "hscaler/zeb_scaler_bands.h"
#include "pipeline/pixel_formats.h"

namespace Lumora {

// One row op over n samples: src is the view's row, dst[k] the staged row
// made from the samples at offsets[k]. The every-S ops make `count` rows
// (1 to 3) in one pass over the row's S n bytes; the others one row, from
// src + offsets[0].
typedef void (*row_read_fp)(row_op op, const uint8_t* src, const uint8_t (&offsets)[3], int count,
                            uint8_t* const* dst, int n);

struct format_row_kernels_t {
  row_read_fp read_row;
};

// The set for calls starting now.
const format_row_kernels_t& active_format_row_kernels();

// The rows of `count` work planes, made by reads[0 .. count - 1] from the
// view's planes: `samples` samples per row.
struct view_rows {
  const uint8_t* planes[3];
  size_t strides[3];
  plane_read reads[3];
  int count;
  int samples;

  static int fill(const void* ctx, int first, int last, uint8_t* const* stage, unsigned int pitch);
  // Row r of work plane p where it lies, when every read takes bytes whole.
  static const uint8_t* row(const void* ctx, int p, int r);
  bool rows_in_place() const;
  zeb_scaler::band_source source() const {
    return {&view_rows::fill, this, count, rows_in_place() ? &view_rows::row : nullptr};
  }
};

// The reads [first, first + count) of the descriptor over the view, the
// planes' starts moved to pixel (x, y) of the frame (a window's origin;
// whole-pixel formats only).
view_rows rows_of(const frame_view& in, const format_descriptor& d, int first, int count,
                  int samples, int x = 0, int y = 0);

}  // namespace Lumora
