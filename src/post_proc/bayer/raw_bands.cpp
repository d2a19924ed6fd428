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

// The support of one site: rows[dy + 2] is row y + dy, indexed by column.
struct support {
  const uint8_t* rows[RING_ROWS];
  int x;
  int at(int dy, int dx) const { return rows[dy + 2][x + dx]; }
  int cross1() const { return at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1); }
  int cross2() const { return at(-2, 0) + at(2, 0) + at(0, -2) + at(0, 2); }
  int diag() const { return at(-1, -1) + at(-1, 1) + at(1, -1) + at(1, 1); }
  // G at an R or B site.
  int green() const { return 8 * at(0, 0) + 4 * cross1() - 2 * cross2(); }
  // At a G site: the colour of its horizontal neighbours, then of its
  // vertical ones (the first kernel transposed).
  int along_row() const {
    return 10 * at(0, 0) + 8 * (at(0, -1) + at(0, 1)) - 2 * (at(0, -2) + at(0, 2)) - 2 * diag() +
           at(-2, 0) + at(2, 0);
  }
  int along_column() const {
    return 10 * at(0, 0) + 8 * (at(-1, 0) + at(1, 0)) - 2 * (at(-2, 0) + at(2, 0)) - 2 * diag() +
           at(0, -2) + at(0, 2);
  }
  // The other of R and B at an R or B site.
  int opposite() const { return 12 * at(0, 0) + 4 * diag() - 3 * cross2(); }
};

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
  support s{};
  // The five rows are consecutive raw rows, or at the edges mirrored ones
  // among them, so each holds its own slot.
  for (int dy = -2; dy <= 2; ++dy) s.rows[dy + 2] = sample_row(y + dy);
  const bool green_even = bayer_colour_at(m_frame.order, 0, y) == colour_g;
  const int own = bayer_colour_at(m_frame.order, green_even ? 1 : 0, y);
  const int other = colour_r + colour_b - own;
  for (int i = 0; i < count; ++i) {
    s.x = x + i;
    if (((s.x & 1) == 0) == green_even) {
      out[colour_g][i] = static_cast<uint8_t>(s.at(0, 0));
      out[own][i] = clamp_sum(s.along_row());
      out[other][i] = clamp_sum(s.along_column());
    } else {
      out[own][i] = static_cast<uint8_t>(s.at(0, 0));
      out[colour_g][i] = clamp_sum(s.green());
      out[other][i] = clamp_sum(s.opposite());
    }
  }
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
