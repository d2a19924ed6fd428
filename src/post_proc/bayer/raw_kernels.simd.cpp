// The raw stage's row kernels for one kernel set, in 16-bit lanes: the
// sums of every kernel fit in 16 bits, so each lane is exact.

#include <algorithm>
#include <cstring>

#include "post_proc/bayer/bayer_colours.h"
#include "post_proc/bayer/raw_kernels.h"
#include "utils/vector/raw_lanes.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

// ---- Raw rows to 8 bits ----------------------------------------------------

constexpr int BLOCK = 16;  // samples per vector step

// The steps after loading, fixed for one row: a sample at an even or odd
// column has its own colour's gain.
struct row_steps {
  int black;
  int shift;  // bits - 8
  int gain[2];

  int apply(int v, int parity) const {
    v = std::max(0, v - black);
    if (shift > 0) v = std::min(255, (v + (1 << (shift - 1))) >> shift);
    return std::min(255, (v * gain[parity] + 128) >> 8);
  }
};

// The same on 16 lanes. The gain g is applied as
// v * (g >> 8) + ((v * (g & 255) + 128) >> 8), which is (v * g + 128) >> 8
// with every product below 2^16.
struct lane_steps {
  VectH256 black;
  VectH256 gain_high;
  VectH256 gain_low;
  int shift;

  explicit lane_steps(const row_steps& s)
      : black(VectH256{} + static_cast<uint16_t>(s.black)), shift(s.shift) {
    for (int k = 0; k < BLOCK; ++k) {
      gain_high[k] = static_cast<uint16_t>(s.gain[k & 1] >> 8);
      gain_low[k] = static_cast<uint16_t>(s.gain[k & 1] & 255);
    }
  }

  // (v + (1 << (shift - 1))) >> shift without the sum leaving 16 bits.
  // Black and Gain: whether the row has a black level and gains other
  // than 1.0; the steps they leave out change no value.
  template <bool Reduce, bool Black, bool Gain>
  VectH256 apply(VectH256 v) const {
    const VectH256 top = VectH256{} + 255;
    if constexpr (Black) v = v - pmin16(v, black);
    if constexpr (Reduce) v = pmin16((v >> shift) + ((v >> (shift - 1)) & 1), top);
    if constexpr (Gain) v = pmin16(v * gain_high + ((v * gain_low + 128) >> 8), top);
    return v;
  }
};

// Each packing: sample k of a row, the bytes a row holds, and 16 samples
// from sample x (a multiple of 16) as lanes, with the bytes those loads
// read from the block's first byte.
struct load_8bit {
  static constexpr bool reduce = false;
  static constexpr bool packed = false;
  static int at(const uint8_t* p, int k) { return p[k]; }
  static size_t offset(int x) { return static_cast<size_t>(x); }
  static constexpr size_t reads = 16;
  static VectH256 lanes(const uint8_t* p) { return load_widened_bytes(p); }
};
struct load_container {
  static constexpr bool reduce = true;
  static constexpr bool packed = false;
  static int at(const uint8_t* p, int k) { return p[2 * k] | p[2 * k + 1] << 8; }
  static size_t offset(int x) { return 2 * static_cast<size_t>(x); }
  static constexpr size_t reads = 32;
  static VectH256 lanes(const uint8_t* p) { return load_words(p); }
};
// Four groups of 5 bytes, two from each 16-byte load: each lane holds a
// pixel's high byte and its group's low-bits byte, whose bits 2j and 2j + 1
// the multiply by 2^(6 - 2j) moves to bits 6 and 7.
struct load_raw10 {
  static constexpr bool reduce = true;
  static constexpr bool packed = true;
  static int at(const uint8_t* p, int k) {
    const uint8_t* group = p + 5 * (k >> 2);
    return group[k & 3] << 2 | ((group[4] >> (2 * (k & 3))) & 3);
  }
  static size_t offset(int x) { return 5 * static_cast<size_t>(x) / 4; }
  static constexpr size_t reads = 26;
  static VectH256 lanes(const uint8_t* p) {
    const VectH256 w = pick_byte_pairs<0, 4, 1, 4, 2, 4, 3, 4, 5, 9, 6, 9, 7, 9, 8, 9>(p, p + 10);
    const VectH256 place = {64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1};
    return (w & 0xFF) << 2 | ((((w >> 8) * place) >> 6) & 3);
  }
  // Without a black level the reduction (v + 2) >> 2 is the high byte plus
  // bit 1 of the low bits, moved to bit 7.
  static VectH256 reduced(const uint8_t* p) {
    const VectH256 w = pick_byte_pairs<0, 4, 1, 4, 2, 4, 3, 4, 5, 9, 6, 9, 7, 9, 8, 9>(p, p + 10);
    const VectH256 place = {64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1};
    return pmin16((w & 0xFF) + ((((w >> 8) * place) >> 7) & 1), VectH256{} + 255);
  }
};
// Four groups of 3 bytes from each 16-byte load; the multiply by 16 moves
// pixel 0's low bits 0-3 to bits 4-7, where pixel 1's already are.
struct load_raw12 {
  static constexpr bool reduce = true;
  static constexpr bool packed = true;
  static int at(const uint8_t* p, int k) {
    const uint8_t* group = p + 3 * (k >> 1);
    return group[k & 1] << 4 | ((group[2] >> (4 * (k & 1))) & 15);
  }
  static size_t offset(int x) { return 3 * static_cast<size_t>(x) / 2; }
  static constexpr size_t reads = 28;
  static VectH256 lanes(const uint8_t* p) {
    const VectH256 w =
        pick_byte_pairs<0, 2, 1, 2, 3, 5, 4, 5, 6, 8, 7, 8, 9, 11, 10, 11>(p, p + 12);
    const VectH256 place = {16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1};
    return (w & 0xFF) << 4 | ((((w >> 8) * place) >> 4) & 15);
  }
  // Without a black level the reduction (v + 8) >> 4 is the high byte plus
  // bit 3 of the low bits, moved to bit 7.
  static VectH256 reduced(const uint8_t* p) {
    const VectH256 w =
        pick_byte_pairs<0, 2, 1, 2, 3, 5, 4, 5, 6, 8, 7, 8, 9, 11, 10, 11>(p, p + 12);
    const VectH256 place = {16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1};
    return pmin16((w & 0xFF) + ((((w >> 8) * place) >> 7) & 1), VectH256{} + 255);
  }
};

// Whole blocks while their loads stay within the row's bytes, then one
// sample at a time.
template <typename Load, bool Black, bool Gain>
void convert_with(const uint8_t* __restrict row, size_t row_bytes, int width, const row_steps& s,
                  uint8_t* __restrict out) {
  const lane_steps v(s);
  int x = 0;
  for (; x + BLOCK <= width && Load::offset(x) + Load::reads <= row_bytes; x += BLOCK) {
    const uint8_t* p = row + Load::offset(x);
    VectH256 lanes;
    if constexpr (Load::packed && !Black)
      lanes = v.apply<false, false, Gain>(Load::reduced(p));
    else
      lanes = v.apply<Load::reduce, Black, Gain>(Load::lanes(p));
    const Vect128 bytes = narrow_to_bytes(lanes);
    std::memcpy(out + x, &bytes, sizeof bytes);
  }
  for (; x < width; ++x) out[x] = static_cast<uint8_t>(s.apply(Load::at(row, x), x & 1));
}

template <typename Load>
void convert(const uint8_t* __restrict row, size_t row_bytes, int width, const row_steps& s,
             uint8_t* __restrict out) {
  const bool black = s.black != 0;
  const bool gain = s.gain[0] != 256 || s.gain[1] != 256;
  if (black && gain)
    convert_with<Load, true, true>(row, row_bytes, width, s, out);
  else if (black)
    convert_with<Load, true, false>(row, row_bytes, width, s, out);
  else if (gain)
    convert_with<Load, false, true>(row, row_bytes, width, s, out);
  else
    convert_with<Load, false, false>(row, row_bytes, width, s, out);
}

void to_8bit_impl(const raw_frame_t& frame, const raw_settings_t& settings, int y, uint8_t* out) {
  const row_steps s{settings.black_level,
                    frame.bits - 8,
                    {settings.gains[bayer_colour_at(frame.order, 0, y)],
                     settings.gains[bayer_colour_at(frame.order, 1, y)]}};
  const uint8_t* row = frame.data + static_cast<size_t>(y) * frame.stride;
  const size_t bytes = raw_row_bytes(frame.width, frame.bits, frame.packing);
  // 8-bit samples that no step changes are the row's bytes.
  if (frame.bits == 8 && frame.packing == raw_packing::none && s.black == 0 && s.gain[0] == 256 &&
      s.gain[1] == 256) {
    std::memcpy(out, row, bytes);
    return;
  }
  if (frame.packing == raw_packing::mipi) {
    if (frame.bits == 10)
      convert<load_raw10>(row, bytes, frame.width, s, out);
    else
      convert<load_raw12>(row, bytes, frame.width, s, out);
  } else if (frame.bits == 8) {
    convert<load_8bit>(row, bytes, frame.width, s, out);
  } else {
    convert<load_container>(row, bytes, frame.width, s, out);
  }
}

// ---- mhc -------------------------------------------------------------------

constexpr int CHUNK = 32;  // columns per step: 16 even and 16 odd sites

// The neighbour sums of one lane set of sites; every kernel is made of
// them. c is the site, h1 / h2 the sums of its row neighbours at distance
// 1 / 2, v1 / v2 of its column neighbours, d of its four diagonals.
struct sums {
  VectSH256 c, h1, h2, v1, v2, d;
};

ZEB_INLINE VectSH256 rounded(VectSH256 sum16) { return (sum16 + 8) >> 4; }

// At a green site: the colour of its row (along the row) and of its
// column (the first kernel transposed).
ZEB_INLINE VectSH256 along_row(const sums& s) {
  return rounded(10 * s.c + 8 * s.h1 - 2 * s.h2 - 2 * s.d + s.v2);
}
ZEB_INLINE VectSH256 along_column(const sums& s) {
  return rounded(10 * s.c + 8 * s.v1 - 2 * s.v2 - 2 * s.d + s.h2);
}
// At an R or B site: green, and the other of R and B.
ZEB_INLINE VectSH256 green_at(const sums& s) {
  return rounded(8 * s.c + 4 * (s.v1 + s.h1) - 2 * (s.v2 + s.h2));
}
ZEB_INLINE VectSH256 opposite(const sums& s) {
  return rounded(12 * s.c + 4 * s.d - 3 * (s.v2 + s.h2));
}

ZEB_INLINE void store(uint8_t* p, Vect256 v) { std::memcpy(p, &v, sizeof v); }

// Columns [c, c + 32) for an even c: the three loads of each row around c
// hold every neighbour of both lane sets.
template <bool GreenEven>
ZEB_INLINE void mhc_chunk(const uint8_t* const* rows, int c, uint8_t* green, uint8_t* own,
                          uint8_t* other) {
  const EvenOdd16 t2 = split_even_odd(rows[0] + c);
  const EvenOdd16 b2 = split_even_odd(rows[4] + c);
  const EvenOdd16 t1l = split_even_odd(rows[1] + c - 2);
  const EvenOdd16 t1 = split_even_odd(rows[1] + c);
  const EvenOdd16 t1r = split_even_odd(rows[1] + c + 2);
  const EvenOdd16 b1l = split_even_odd(rows[3] + c - 2);
  const EvenOdd16 b1 = split_even_odd(rows[3] + c);
  const EvenOdd16 b1r = split_even_odd(rows[3] + c + 2);
  const EvenOdd16 ml = split_even_odd(rows[2] + c - 2);
  const EvenOdd16 m = split_even_odd(rows[2] + c);
  const EvenOdd16 mr = split_even_odd(rows[2] + c + 2);
  // Column c + 2k, then c + 2k + 1.
  const sums even{m.even,
                  ml.odd + m.odd,
                  ml.even + mr.even,
                  t1.even + b1.even,
                  t2.even + b2.even,
                  t1l.odd + t1.odd + b1l.odd + b1.odd};
  const sums odd{m.odd,           m.even + mr.even, ml.odd + mr.odd,
                 t1.odd + b1.odd, t2.odd + b2.odd,  t1.even + t1r.even + b1.even + b1r.even};
  if constexpr (GreenEven) {
    store(green, pack_even_odd_sat(even.c, green_at(odd)));
    store(own, pack_even_odd_sat(along_row(even), odd.c));
    store(other, pack_even_odd_sat(along_column(even), opposite(odd)));
  } else {
    store(green, pack_even_odd_sat(green_at(even), odd.c));
    store(own, pack_even_odd_sat(even.c, along_row(odd)));
    store(other, pack_even_odd_sat(opposite(even), along_column(odd)));
  }
}

// Chunks from the even column at or below x; those that overhang the
// window go through a local row and only their window's part is copied.
template <bool GreenEven>
void mhc_columns(const uint8_t* const* rows, int x, int count, uint8_t* green, uint8_t* own,
                 uint8_t* other) {
  const int end = x + count;
  for (int c = x & ~1; c < end; c += CHUNK) {
    if (c >= x && c + CHUNK <= end) {
      mhc_chunk<GreenEven>(rows, c, green + (c - x), own + (c - x), other + (c - x));
      continue;
    }
    uint8_t part[3][CHUNK];
    mhc_chunk<GreenEven>(rows, c, part[0], part[1], part[2]);
    const int from = std::max(c, x);
    const int to = std::min(c + CHUNK, end);
    uint8_t* const dst[3] = {green, own, other};
    for (int k = 0; k < 3; ++k) std::memcpy(dst[k] + (from - x), part[k] + (from - c), to - from);
  }
}

void mhc_row_impl(const uint8_t* const* rows, int x, int count, int green_phase, uint8_t* green,
                  uint8_t* own, uint8_t* other) {
  if (green_phase == 0)
    mhc_columns<true>(rows, x, count, green, own, other);
  else
    mhc_columns<false>(rows, x, count, green, own, other);
}

// ---- quad ------------------------------------------------------------------

ZEB_INLINE VectH256 even_lanes(const uint8_t* p) {
  return reinterpret_cast<VectH256>(split_even_odd(p).even);
}

void quad_row_impl(const uint8_t* const* cell, int x, int count, uint8_t* const* out) {
  int i = 0;
  for (; i + BLOCK <= count; i += BLOCK) {
    const size_t at = 2 * static_cast<size_t>(x + i);
    const Vect128 r = narrow_to_bytes(even_lanes(cell[0] + at));
    const Vect128 g =
        narrow_to_bytes((even_lanes(cell[1] + at) + even_lanes(cell[3] + at) + 1) >> 1);
    const Vect128 b = narrow_to_bytes(even_lanes(cell[2] + at));
    std::memcpy(out[0] + i, &r, sizeof r);
    std::memcpy(out[1] + i, &g, sizeof g);
    std::memcpy(out[2] + i, &b, sizeof b);
  }
  for (; i < count; ++i) {
    const size_t at = 2 * static_cast<size_t>(x + i);
    out[0][i] = cell[0][at];
    out[1][i] = static_cast<uint8_t>((cell[1][at] + cell[3][at] + 1) >> 1);
    out[2][i] = cell[2][at];
  }
}

}  // namespace

extern const raw_kernels_t raw_kernels = {to_8bit_impl, mhc_row_impl, quad_row_impl};

LUMORA_KERNELS_END
}  // namespace Lumora
