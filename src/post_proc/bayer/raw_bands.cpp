#include "post_proc/bayer/raw_bands.h"

#include <algorithm>

#include "post_proc/bayer/raw_samples.h"

namespace Lumora {

namespace {

// The rows a site's 5x5 support reads, each row's samples padded by two
// mirrored columns on each side.
constexpr int RING_ROWS = 5;
constexpr int PAD = 2;

size_t padded_pitch(int width) { return static_cast<size_t>(width) + 2 * PAD; }

int mirrored(int i, int n) { return i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; }

uint8_t clamp_sum(int sum16) { return static_cast<uint8_t>(std::clamp((sum16 + 8) >> 4, 0, 255)); }

// One row of sites from the five rows of their support, rows[dy + 2] row
// y + dy indexed by column. Every kernel is a sum of the same neighbour
// sums, so each site computes them all and keeps those of its colour: a
// loop without branches over any run of columns.
struct row_support {
  const uint8_t* rows[RING_ROWS];
};

// The planes never overlap the rows (restrict lets the loop vectorize
// without run-time alias checks).
void mhc_sites(const row_support& s, int x, int count, int green_phase, uint8_t* __restrict g,
               uint8_t* __restrict own, uint8_t* __restrict other) {
  const uint8_t* __restrict m2 = s.rows[0] + x;
  const uint8_t* __restrict m1 = s.rows[1] + x;
  const uint8_t* __restrict r0 = s.rows[2] + x;
  const uint8_t* __restrict p1 = s.rows[3] + x;
  const uint8_t* __restrict p2 = s.rows[4] + x;
  for (int i = 0; i < count; ++i) {
    const int c = r0[i];
    const int h1 = r0[i - 1] + r0[i + 1];
    const int h2 = r0[i - 2] + r0[i + 2];
    const int v1 = m1[i] + p1[i];
    const int v2 = m2[i] + p2[i];
    const int d = m1[i - 1] + m1[i + 1] + p1[i - 1] + p1[i + 1];
    // G at an R or B site; at a G site the colour of its row, then of its
    // column (the first kernel transposed); the other of R and B at an R or
    // B site.
    const int green = 8 * c + 4 * (v1 + h1) - 2 * (v2 + h2);
    const int along_row = 10 * c + 8 * h1 - 2 * h2 - 2 * d + v2;
    const int along_column = 10 * c + 8 * v1 - 2 * v2 - 2 * d + h2;
    const int opposite = 12 * c + 4 * d - 3 * (v2 + h2);
    const bool green_site = ((x + i + green_phase) & 1) == 0;
    g[i] = green_site ? static_cast<uint8_t>(c) : clamp_sum(green);
    own[i] = green_site ? clamp_sum(along_row) : static_cast<uint8_t>(c);
    other[i] = clamp_sum(green_site ? along_column : opposite);
  }
}

}  // namespace

size_t raw_bands_work_bytes(const raw_frame_t& frame, demosaic_method method) {
  const size_t rows = method == demosaic_method::quad ? 2 : RING_ROWS;
  return rows * padded_pitch(frame.width);
}

raw_bands::raw_bands(const raw_frame_t& frame, const raw_settings_t& settings, uint8_t* work)
    : m_frame(frame), m_settings(settings), m_work(work), m_row_pitch(padded_pitch(frame.width)) {
  std::fill(std::begin(m_slot_row), std::end(m_slot_row), -1);
}

// Raw row y (mirrored into the frame) as padded 8-bit samples; column x at
// the result's [x], columns -2 to width + 1 readable.
const uint8_t* raw_bands::sample_row(int y) {
  y = mirrored(y, m_frame.height);
  const int slot = y % RING_ROWS;
  uint8_t* row = m_work + slot * m_row_pitch + PAD;
  if (m_slot_row[slot] != y) {
    raw_row_to_8bit(m_frame, m_settings, y, row);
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
  row_support s{};
  // The five rows are consecutive raw rows, or at the edges mirrored ones
  // among them, so each holds its own slot.
  for (int dy = -2; dy <= 2; ++dy) s.rows[dy + 2] = sample_row(y + dy);
  const bool green_even = bayer_colour_at(m_frame.order, 0, y) == colour_g;
  const int own = bayer_colour_at(m_frame.order, green_even ? 1 : 0, y);
  mhc_sites(s, x, count, green_even ? 0 : 1, out[colour_g], out[own],
            out[colour_r + colour_b - own]);
}

void raw_bands::quad_row(int y, int x, int count, uint8_t* const* out) {
  const uint8_t* cell[2];
  for (int k = 0; k < 2; ++k) {
    uint8_t* row = m_work + k * m_row_pitch;
    raw_row_to_8bit(m_frame, m_settings, 2 * y + k, row);
    cell[k] = row;
  }
  // Where R, B and the two Gs lie in the cell (row, column).
  int r_at = 0;
  int b_at = 0;
  int g_at[2] = {0, 0};
  int greens = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = bayer_colour_at(m_frame.order, i & 1, i >> 1);
    if (c == colour_r) r_at = i;
    if (c == colour_b) b_at = i;
    if (c == colour_g) g_at[greens++] = i;
  }
  const auto sample = [&](int i, int c) { return cell[i >> 1][2 * c + (i & 1)]; };
  for (int i = 0; i < count; ++i) {
    const int c = x + i;
    out[colour_r][i] = sample(r_at, c);
    out[colour_g][i] = static_cast<uint8_t>((sample(g_at[0], c) + sample(g_at[1], c) + 1) >> 1);
    out[colour_b][i] = sample(b_at, c);
  }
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
