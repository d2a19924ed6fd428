#pragma once

// The row kernels of the raw stage, one table per kernel set: a raw row
// turned into 8-bit samples, and one row of either demosaic from 8-bit
// sample rows. raw_bands.h holds the rules they follow.

#include <cstdint>

#include "post_proc/bayer/raw_frame.h"

namespace Lumora {

// Readable bytes an 8-bit sample row needs beyond column width + 1 (the
// mirrored pair) for mhc_row, and beyond 2 * count for quad_row: the
// kernels read whole vectors and drop the lanes past the row.
constexpr int RAW_ROW_SLACK = 40;

struct raw_kernels_t {
  // Row y of the frame as width 8-bit samples at out: black level,
  // reduction to 8 bits, the gain of each sample's colour.
  void (*to_8bit)(const raw_frame_t& frame, const raw_settings_t& settings, int y, uint8_t* out);
  // Columns [x, x + count) of one mhc row from rows[0..4], the sample rows
  // y - 2 to y + 2, each readable from column -2 to width + 1 plus the
  // slack. green_phase is the column parity of the row's green sites (0:
  // even columns); own receives the row's other colour, other the third.
  void (*mhc_row)(const uint8_t* const* rows, int x, int count, int green_phase, uint8_t* green,
                  uint8_t* own, uint8_t* other);
  // Pixels [x, x + count) of one quad row: colour c of pixel i is
  // cell[c][2 * i] for R and B (c = 0, 2), (cell[1][2i] + cell[3][2i] + 1)
  // >> 1 for G; cell[3] is the second green.
  void (*quad_row)(const uint8_t* const* cell, int x, int count, uint8_t* const* out);
};

// The set for calls starting now.
const raw_kernels_t& active_raw_kernels();

}  // namespace Lumora
