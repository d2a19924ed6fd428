#include "post_proc/bayer/raw_samples.h"

#include <algorithm>

namespace Lumora {

namespace {

// Sample k of a row in each packing.
struct load_8bit {
  static int at(const uint8_t* p, int k) { return p[k]; }
};
struct load_container {
  static int at(const uint8_t* p, int k) { return p[2 * k] | p[2 * k + 1] << 8; }
};
struct load_raw10 {
  static int at(const uint8_t* p, int k) {
    const uint8_t* group = p + 5 * (k >> 2);
    return group[k & 3] << 2 | ((group[4] >> (2 * (k & 3))) & 3);
  }
};
struct load_raw12 {
  static int at(const uint8_t* p, int k) {
    const uint8_t* group = p + 3 * (k >> 1);
    return group[k & 1] << 4 | ((group[2] >> (4 * (k & 1))) & 15);
  }
};

// The steps after loading, fixed for one row: a sample at an even or odd
// column has its own colour's gain.
struct row_steps {
  int black;
  int half;   // 1 << (bits - 9), 0 for 8 bits
  int shift;  // bits - 8
  int gain[2];

  int apply(int v, int parity) const {
    v = std::max(0, v - black);
    v = std::min(255, (v + half) >> shift);
    return std::min(255, (v * gain[parity] + 128) >> 8);
  }
};

// Four samples a step (a RAW10 group, two RAW12 groups), so each sample's
// place in its group is a constant; then the last pair.
template <typename Load>
void convert(const uint8_t* __restrict row, int width, const row_steps& s,
             uint8_t* __restrict out) {
  int x = 0;
  for (; x + 4 <= width; x += 4)
    for (int j = 0; j < 4; ++j)
      out[x + j] = static_cast<uint8_t>(s.apply(Load::at(row, x + j), j & 1));
  for (; x < width; ++x) out[x] = static_cast<uint8_t>(s.apply(Load::at(row, x), x & 1));
}

}  // namespace

int bayer_colour_at(bayer_order order, int x, int y) {
  // Each order's top-left cell, row by row.
  static constexpr int cells[4][4] = {
      {colour_b, colour_g, colour_g, colour_r},  // bggr
      {colour_r, colour_g, colour_g, colour_b},  // rggb
      {colour_g, colour_r, colour_b, colour_g},  // grbg
      {colour_g, colour_b, colour_r, colour_g},  // gbrg
  };
  return cells[static_cast<int>(order)][2 * (y & 1) + (x & 1)];
}

void raw_row_to_8bit(const raw_frame_t& frame, const raw_settings_t& settings, int y,
                     uint8_t* out) {
  const int shift = frame.bits - 8;
  const row_steps s{settings.black_level,
                    shift > 0 ? 1 << (shift - 1) : 0,
                    shift,
                    {settings.gains[bayer_colour_at(frame.order, 0, y)],
                     settings.gains[bayer_colour_at(frame.order, 1, y)]}};
  const uint8_t* row = frame.data + static_cast<size_t>(y) * frame.stride;
  if (frame.packing == raw_packing::mipi) {
    if (frame.bits == 10)
      convert<load_raw10>(row, frame.width, s, out);
    else
      convert<load_raw12>(row, frame.width, s, out);
  } else if (frame.bits == 8) {
    convert<load_8bit>(row, frame.width, s, out);
  } else {
    convert<load_container>(row, frame.width, s, out);
  }
}

}  // namespace Lumora
