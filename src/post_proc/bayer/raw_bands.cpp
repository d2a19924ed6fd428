#include "post_proc/bayer/raw_bands.h"

#include <algorithm>

#include "post_proc/bayer/bayer_colours.h"
#include "post_proc/bayer/raw_kernels.h"
#include "utils/kernel_sets.h"

namespace Lumora {

LUMORA_KERNEL_TABLE(raw_kernels_t, raw_kernels, active_raw_kernels)

namespace {

// The rows a site's 5x5 support reads, each row's samples padded by two
// mirrored columns on each side, then the kernels' slack.
constexpr int RING_ROWS = 5;
constexpr int PAD = 2;

size_t padded_pitch(int width) { return static_cast<size_t>(width) + 2 * PAD + RAW_ROW_SLACK; }

int mirrored(int i, int n) { return i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; }

}  // namespace

size_t raw_bands_work_bytes(const raw_frame_t& frame, demosaic_method method) {
  const size_t rows = method == demosaic_method::quad ? 2 : RING_ROWS;
  return rows * padded_pitch(frame.width);
}

raw_bands::raw_bands(const raw_frame_t& frame, const raw_settings_t& settings, uint8_t* work)
    : m_frame(frame),
      m_settings(settings),
      m_kernels(active_raw_kernels()),
      m_work(work),
      m_row_pitch(padded_pitch(frame.width)) {
  std::fill(std::begin(m_slot_row), std::end(m_slot_row), -1);
  // The slack the kernels read past each row holds defined bytes.
  if (work != nullptr)
    std::fill_n(work, raw_bands_work_bytes(frame, settings.demosaic), uint8_t{0});
}

// Raw row y (mirrored into the frame) as padded 8-bit samples; column x at
// the result's [x], columns -2 to width + 1 readable.
const uint8_t* raw_bands::sample_row(int y) {
  y = mirrored(y, m_frame.height);
  const int slot = y % RING_ROWS;
  uint8_t* row = m_work + slot * m_row_pitch + PAD;
  if (m_slot_row[slot] != y) {
    m_kernels.to_8bit(m_frame, m_settings, y, row);
    const int w = m_frame.width;
    for (int k = 1; k <= PAD; ++k) {
      row[-k] = row[k];
      row[w - 1 + k] = row[w - 1 - k];
    }
    m_slot_row[slot] = y;
  }
  return row;
}

void raw_bands::mhc_row(int y, int x, int count, uint8_t* const* out) {
  const uint8_t* rows[RING_ROWS];
  // The five rows are consecutive raw rows, or at the edges mirrored ones
  // among them, so each holds its own slot.
  for (int dy = -2; dy <= 2; ++dy) rows[dy + 2] = sample_row(y + dy);
  const bool green_even = bayer_colour_at(m_frame.order, 0, y) == colour_g;
  const int own = bayer_colour_at(m_frame.order, green_even ? 1 : 0, y);
  m_kernels.mhc_row(rows, x, count, green_even ? 0 : 1, out[colour_g], out[own],
                    out[colour_r + colour_b - own]);
}

void raw_bands::quad_row(int y, int x, int count, uint8_t* const* out) {
  const uint8_t* rows[2];
  for (int k = 0; k < 2; ++k) {
    uint8_t* row = m_work + k * m_row_pitch;
    m_kernels.to_8bit(m_frame, m_settings, 2 * y + k, row);
    rows[k] = row;
  }
  // Each colour's first sample in the cell (row, column): R, G, B, G.
  const uint8_t* cell[4] = {};
  for (int i = 0; i < 4; ++i) {
    const int c = bayer_colour_at(m_frame.order, i & 1, i >> 1);
    const int at = c == colour_g && cell[colour_g] != nullptr ? 3 : c;
    cell[at] = rows[i >> 1] + (i & 1);
  }
  m_kernels.quad_row(cell, x, count, out);
}

void raw_bands::rows(int first, int last, uint8_t* const* planes, size_t pitch, int x, int count) {
  for (int y = first; y < last; ++y) {
    const size_t offset = static_cast<size_t>(y - first) * pitch;
    uint8_t* out[3] = {planes[0] + offset, planes[1] + offset, planes[2] + offset};
    if (m_settings.demosaic == demosaic_method::quad)
      quad_row(y, x, count, out);
    else
      mhc_row(y, x, count, out);
  }
}

}  // namespace Lumora
