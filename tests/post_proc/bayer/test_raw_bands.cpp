// Raw frames to RGB: the demosaics against references computed straight
// from the kernels and cells (with their own mirrored borders and bit-level
// packing), in bands of any size, the 8-bit reductions at their extremes,
// rows read only over their bytes, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "post_proc/bayer/raw_bands.h"
#include "support/guard_pages.h"
#include "support/kernel_sets.h"
#include "support/raw_samples.h"

namespace {

using namespace Lumora;

// Checks raw_bands by building each picture twice from the same samples and comparing plane by
// plane. random_image draws the samples and packs them into bytes; reference works on the unpacked
// samples one pixel at a time, while demosaic feeds the packed bytes to a raw_bands stage through
// caller-owned work memory. The two paths share the samples and settings but not the arithmetic,
// so a slip in unpacking, reduction, borders or band joins shows as a differing byte. The RawBands
// tests run once per kernel set under a scope held by the fixture; the RawFrame tests cover only
// the checks and row sizes that need no pixels.
constexpr bayer_order orders[] = {bayer_order::bggr, bayer_order::rggb, bayer_order::grbg,
                                  bayer_order::gbrg};

// The colours of each order's top-left cell, row by row: 'R', 'G', 'B'.
const char* cell_of(bayer_order o) {
  switch (o) {
    case bayer_order::bggr: return "BGGR";
    case bayer_order::rggb: return "RGGB";
    case bayer_order::grbg: return "GRBG";
    default: return "GBRG";
  }
}
// Indexes the 2x2 cell by the parity of the position, so x and y must not be negative: callers
// mirror coordinates only for samples, never for colours. For grbg, (1, 0) reads index 1, 'R', and
// (0, 1) reads index 2, 'B'.
char colour(bayer_order o, int x, int y) { return cell_of(o)[2 * (y % 2) + x % 2]; }
// Gives the index used for both the gains and the output planes; whatever is neither 'R' nor 'G'
// counts as blue.
int channel(char c) { return c == 'R' ? 0 : c == 'G' ? 1 : 2; }

struct depth {
  int bits;
  raw_packing packing;
};
// 9 bits is the smallest depth that gets reduced, where the rounding term is 1 and the shift is 1.
constexpr depth depths[] = {{8, raw_packing::none},  {10, raw_packing::none},
                            {12, raw_packing::none}, {14, raw_packing::none},
                            {16, raw_packing::none}, {9, raw_packing::none},
                            {10, raw_packing::mipi}, {12, raw_packing::mipi}};

// A frame's samples and their bytes in a packing, each bit placed as the
// packing's description puts it.
struct raw_image {
  int width;
  int height;
  depth d;
  std::vector<int> values;
  // Zero until pack() sets it, so pack() has to come before frame().
  size_t stride = 0;
  std::vector<uint8_t> bytes;

  int at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }

  void pack(size_t extra_stride) {
    stride = raw_row_bytes(width, d.bits, d.packing) + extra_stride;
    // The padding is filled with a non-zero pattern, so samples taken from beyond a row's bytes do
    // not pass for black.
    bytes.assign(stride * height, 0xA5);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = bytes.data() + y * stride;
      for (int x = 0; x < width; ++x) pack_sample(row, x, at(x, y));
    }
  }

  void pack_sample(uint8_t* row, int x, int v) {
    lumora_test::pack_raw_sample(row, x, v, d.bits, d.packing == raw_packing::mipi);
  }

  // Takes the data pointer separately so that the same samples can be read from another copy of
  // the bytes. The stride is still this image's own; a caller whose rows lie further apart must
  // replace it.
  raw_frame_t frame(bayer_order o, const uint8_t* data) const {
    return {data, width, height, stride, o, d.bits, d.packing};
  }
};

// The values span the whole range of the depth. The 0 to 2 extra bytes of stride let rows of
// two-byte samples start at odd offsets.
raw_image random_image(int w, int h, depth d, std::mt19937& rng) {
  raw_image img{w, h, d, std::vector<int>(static_cast<size_t>(w) * h), 0, {}};
  std::uniform_int_distribution<int> value(0, (1 << d.bits) - 1);
  for (int& v : img.values) v = value(rng);
  img.pack(rng() % 3);
  return img;
}

// The 8-bit sample as the three steps define it.
int reference_8bit(int v, int bits, int black, int gain) {
  // Clamping at zero before the shift matters: 5 with a black level of 10 becomes 0, not a
  // negative number that the gain would scale.
  v = std::max(0, v - black);
  // Rounds to nearest, then clips, because rounding can pass the top: 10-bit 1023 gives (1023 + 2)
  // >> 2 = 256, held to 255. 8-bit samples skip this, as the shift by bits - 9 would be negative.
  if (bits > 8) v = std::min(255, (v + (1 << (bits - 9))) >> (bits - 8));
  // Gains are in 1/256ths: 256 leaves a value as it is, and 384 turns 128 into 192.
  return std::min(255, (v * gain + 128) >> 8);
}

using kernel = std::array<std::array<int, 5>, 5>;
// The weights of every kernel here add up to 16, matched by the >> 4 in reference(), so a flat
// area keeps its value.
constexpr kernel green_at_rb{
    {{0, 0, -2, 0, 0}, {0, 0, 4, 0, 0}, {-2, 4, 8, 4, -2}, {0, 0, 4, 0, 0}, {0, 0, -2, 0, 0}}};
// For a green site whose left and right neighbours have the wanted colour, hence the weights of 8
// beside the centre. Its transpose serves the sites where that colour lies above and below.
constexpr kernel at_g_along_row{
    {{0, 0, 1, 0, 0}, {0, -2, 0, -2, 0}, {-2, 8, 10, 8, -2}, {0, -2, 0, -2, 0}, {0, 0, 1, 0, 0}}};
constexpr kernel at_opposite{
    {{0, 0, -3, 0, 0}, {0, 4, 0, 4, 0}, {-3, 0, 12, 0, -3}, {0, 4, 0, 4, 0}, {0, 0, -3, 0, 0}}};
// 16 times the sample, which (16 * v + 8) >> 4 turns back into v exactly.
constexpr kernel identity{
    {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 16, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}};

kernel transposed(const kernel& k) {
  kernel t{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) t[i][j] = k[j][i];
  return t;
}

// Which kernel makes colour `want` at a site of colour `site` in a row
// whose non-green colour is `row_colour`.
const kernel& kernel_for(char want, char site, char row_colour) {
  // Built on the first call and kept, so the reference returned stays valid like those to the
  // constants.
  static const kernel at_g_along_column = transposed(at_g_along_row);
  // The order of the tests carries the logic: after the first two, the wanted colour is red or
  // blue and differs from the site's. A non-green site is then the opposite colour, and a green
  // one depends on its row. In rggb at (1, 0) the row's colour is red, so red comes along the row
  // and blue along the column.
  if (want == site) return identity;
  if (want == 'G') return green_at_rb;
  if (site != 'G') return at_opposite;
  return want == row_colour ? at_g_along_row : at_g_along_column;
}

struct rgb {
  int width;
  int height;
  std::vector<uint8_t> planes[3];
  explicit rgb(int w = 0, int h = 0) : width(w), height(h) {
    for (auto& p : planes) p.assign(static_cast<size_t>(w) * h, 0);
  }
  uint8_t& at(int c, int x, int y) { return planes[c][static_cast<size_t>(y) * width + x]; }
};

// Reflects about the edge sample without repeating it: with n = 4, -1 gives 1 and 4 gives 2.
// Parity is kept, so a mirrored sample has the Bayer colour the kernel expects there. The kernels
// reach 2 samples out, which needs n of at least 3.
int mirror(int i, int n) { return i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; }

rgb reference(const raw_image& img, bayer_order o, const raw_settings_t& s) {
  const int w = img.width;
  const int h = img.height;
  // Samples are reduced to 8 bits, with the gain of their own colour, before any interpolation.
  // Filtering first and reducing afterwards would round and clip differently.
  std::vector<int> v8(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      v8[y * w + x] = reference_8bit(img.at(x, y), img.d.bits, s.black_level,
                                     s.gains[channel(colour(o, x, y))]);
  const auto m = [&](int x, int y) { return v8[mirror(y, h) * w + mirror(x, w)]; };
  if (s.demosaic == demosaic_method::quad) {
    rgb out(w / 2, h / 2);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        // Each 2x2 cell makes one pixel: red and blue are copied, while the two greens are summed
        // here and averaged after the loop.
        int g = 0;
        for (int i = 0; i < 4; ++i) {
          const int cx = 2 * x + i % 2;
          const int cy = 2 * y + i / 2;
          const char c = colour(o, cx, cy);
          if (c == 'G')
            g += m(cx, cy);
          else
            out.at(channel(c), x, y) = static_cast<uint8_t>(m(cx, cy));
        }
        // The average rounds up: greens of 10 and 11 give (21 + 1) >> 1 = 11.
        out.at(1, x, y) = static_cast<uint8_t>((g + 1) >> 1);
      }
    return out;
  }
  rgb out(w, h);
  for (int y = 0; y < h; ++y) {
    // A row holds green and one other colour, so if its first site is green, the second one names
    // the other.
    const char row_colour = colour(o, 0, y) == 'G' ? colour(o, 1, y) : colour(o, 0, y);
    for (int x = 0; x < w; ++x)
      for (char want : {'R', 'G', 'B'}) {
        const kernel& k = kernel_for(want, colour(o, x, y), row_colour);
        int sum = 0;
        for (int i = 0; i < 5; ++i)
          for (int j = 0; j < 5; ++j) sum += k[i][j] * m(x + j - 2, y + i - 2);
        // The negative weights can carry the sum outside a byte: a black red site whose four
        // samples two steps away are 255, with black between, gives green (-2040 + 8) >> 4 = -127,
        // stored as 0.
        out.at(channel(want), x, y) = static_cast<uint8_t>(std::clamp((sum + 8) >> 4, 0, 255));
      }
  }
  return out;
}

// The demosaicked frame made in bands of the given heights, cycled.
rgb demosaic(const raw_frame_t& f, const raw_settings_t& s, const std::vector<int>& bands) {
  // Declared before the stage that works in it, so the memory outlives the stage.
  std::vector<uint8_t> work(raw_bands_work_bytes(f, s.demosaic));
  raw_bands stage(f, s, work.data());
  rgb out(stage.width(), stage.height());
  const size_t pitch = static_cast<size_t>(out.width);
  // Bands {2, 3} over 10 rows ask for 0-2, 2-5, 5-7 and 7-10, the last one cut at the frame's end.
  // The list must not be empty and its heights must be positive, or the loop would not advance.
  for (int y = 0, b = 0; y < out.height; ++b) {
    const int last = std::min(out.height, y + bands[b % bands.size()]);
    // The pointers address the band's first row, not the frame's, so they move down with y.
    uint8_t* rows[3] = {&out.at(0, 0, y), &out.at(1, 0, y), &out.at(2, 0, y)};
    stage.rows(y, last, rows, pitch);
    y = last;
  }
  return out;
}

::testing::AssertionResult same(rgb& got, rgb& want) {
  // Walks the size of `want`, so `got` must be at least as large. Stops at the first difference to
  // name its plane and position.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < want.height; ++y)
      for (int x = 0; x < want.width; ++x)
        if (got.at(c, x, y) != want.at(c, x, y))
          return ::testing::AssertionFailure()
                 << "plane " << c << " at (" << x << ", " << y << "): " << int{got.at(c, x, y)}
                 << ", expected " << int{want.at(c, x, y)};
  return ::testing::AssertionSuccess();
}

raw_settings_t random_settings(int bits, demosaic_method m, std::mt19937& rng) {
  raw_settings_t s;
  // Stays below a quarter of the sample range, so most of a random frame's values remain above
  // black.
  s.black_level = static_cast<int>(rng() % (1u << (bits - 2)));
  // From 0 to just under four times, so products both vanish and clip at 255.
  for (int& g : s.gains) g = static_cast<int>(rng() % 1024);
  s.demosaic = m;
  return s;
}

// Each test on every kernel set: the reference is the same, so every set
// gives the same bytes.
class RawBands : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    m_scope = std::make_unique<lumora_test::kernel_set_scope>(GetParam());
    // Sets the processor lacks are reported as skipped rather than left out; a skip in SetUp keeps
    // the test body from running.
    if (!m_scope->ok()) GTEST_SKIP() << "this processor cannot run the " << GetParam() << " set";
  }
  // Ends the scope before the next test starts its own; gtest calls this after a skipped SetUp
  // too.
  void TearDown() override { m_scope.reset(); }

 private:
  std::unique_ptr<lumora_test::kernel_set_scope> m_scope;
};

TEST_P(RawBands, EveryOrderDepthAndBandingMatchesTheReference) {
  std::mt19937 rng(30);
  // The whole frame in one call, single rows, and uneven heights that make bands start on odd as
  // well as even rows.
  const std::vector<std::vector<int>> bandings = {{1000}, {1}, {2, 3}, {3, 1, 4}};
  for (demosaic_method m : {demosaic_method::mhc, demosaic_method::quad})
    for (depth d : depths)
      for (bayer_order o : orders)
        // Widths below, at and across the kernels' steps of 16 and 32.
        for (auto [w, h] : {std::pair{4, 4}, {6, 10}, {34, 18}, {96, 6}, {142, 8}}) {
          const raw_image img = random_image(w, h, d, rng);
          const raw_settings_t s = random_settings(d.bits, m, rng);
          rgb want = reference(img, o, s);
          for (const auto& bands : bandings) {
            rgb got = demosaic(img.frame(o, img.bytes.data()), s, bands);
            ASSERT_TRUE(same(got, want))
                << cell_of(o) << " " << d.bits << " bits, packing " << int(d.packing) << ", " << w
                << "x" << h << (m == demosaic_method::quad ? " quad" : " mhc") << ", bands of "
                << bands[0];
          }
        }
}

// Without a black level, at unit and other gains, every depth: the steps
// left out then change no value.
TEST_P(RawBands, NoBlackLevelMatchesTheReference) {
  std::mt19937 rng(8);
  for (depth d : depths)
    for (demosaic_method m : {demosaic_method::mhc, demosaic_method::quad})
      for (bayer_order o : orders)
        for (bool unit_gains : {true, false}) {
          const raw_image img = random_image(142, 6, d, rng);
          raw_settings_t s = random_settings(d.bits, m, rng);
          // Overrides the drawn level rather than skipping the draw, so both gain variants take
          // the same number of values from the generator.
          s.black_level = 0;
          if (unit_gains) s.gains = {256, 256, 256};
          rgb want = reference(img, o, s);
          rgb got = demosaic(img.frame(o, img.bytes.data()), s, {3});
          ASSERT_TRUE(same(got, want)) << cell_of(o) << " " << d.bits << " bits, packing "
                                       << int(d.packing) << (unit_gains ? ", unit gains" : "");
        }
}

// The bands asked for out of order, and again: each band's bytes are the
// frame's own.
TEST_P(RawBands, BandsInAnyOrderGiveTheFramesRows) {
  std::mt19937 rng(7);
  const raw_image img = random_image(20, 16, {12, raw_packing::mipi}, rng);
  const raw_settings_t s = random_settings(12, demosaic_method::mhc, rng);
  rgb want = reference(img, bayer_order::grbg, s);
  const raw_frame_t f = img.frame(bayer_order::grbg, img.bytes.data());
  std::vector<uint8_t> work(raw_bands_work_bytes(f, s.demosaic));
  raw_bands stage(f, s, work.data());
  rgb got(20, 16);
  // Together the ranges cover rows 0 to 15. Rows 0, 2, 7 and 14 are made twice, and the first call
  // starts near the bottom, so nothing may depend on the band before.
  for (auto [first, last] : {std::pair{14, 16}, {0, 3}, {7, 12}, {2, 8}, {12, 15}, {0, 1}}) {
    uint8_t* rows[3] = {&got.at(0, 0, first), &got.at(1, 0, first), &got.at(2, 0, first)};
    stage.rows(first, last, rows, 20);
  }
  EXPECT_TRUE(same(got, want));
}

// Windows at odd and even columns and rows hold the frame's own bytes.
TEST_P(RawBands, WindowsHoldTheFramesBytes) {
  std::mt19937 rng(5);
  for (demosaic_method m : {demosaic_method::mhc, demosaic_method::quad}) {
    const raw_image img = random_image(100, 20, {10, raw_packing::mipi}, rng);
    const raw_settings_t s = random_settings(10, m, rng);
    rgb want = reference(img, bayer_order::gbrg, s);
    const raw_frame_t f = img.frame(bayer_order::gbrg, img.bytes.data());
    std::vector<uint8_t> work(raw_bands_work_bytes(f, m));
    raw_bands stage(f, s, work.data());
    // Coordinates count output pixels, so each window must also fit quad's 50x10 picture. There 17
    // + 33 ends at the last column and 5 + 5 at the last row.
    for (auto [x, y, w, h] : {std::array{1, 3, 5, 4},
                              {0, 0, 2, 1},
                              {3, 1, 8, 7},
                              {2, 5, 7, 5},
                              {1, 2, 45, 3},
                              {17, 0, 33, 2}}) {
      std::vector<uint8_t> out(3 * w * h);
      // The planes hold just the window: their pointers stand for its top-left pixel and their
      // pitch is its width.
      uint8_t* planes[3] = {out.data(), out.data() + w * h, out.data() + 2 * w * h};
      stage.rows(y, y + h, planes, static_cast<size_t>(w), x, w);
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < h; ++r)
          for (int i = 0; i < w; ++i)
            ASSERT_EQ(planes[c][r * w + i], want.at(c, x + i, y + r))
                << "window at (" << x << ", " << y << "), plane " << c;
    }
  }
}

// One sample value through the three steps: a constant frame's quad pixel
// is that value in 8 bits.
TEST_P(RawBands, ReductionsAtTheirExtremes) {
  struct sample_case {
    int bits;
    int value;
    int black;
    int gain;
    int expected;
  };
  // Pairs sit on both sides of a rounding or clipping step. In 16 bits, 127 gives 0 and 128 gives
  // 1; 65151 gives (65151 + 128) >> 8 = 254, and 65407 is the first to reach 255. With a gain of
  // 4096, sixteen times, 15 becomes 240 and 16 clips from 256 to 255.
  const sample_case cases[] = {
      {16, 65535, 0, 256, 255}, {16, 65407, 0, 256, 255},  {16, 65151, 0, 256, 254},
      {16, 127, 0, 256, 0},     {16, 128, 0, 256, 1},      {10, 1023, 0, 256, 255},
      {10, 1017, 0, 256, 254},  {10, 1, 0, 256, 0},        {10, 2, 0, 256, 1},
      {9, 511, 0, 256, 255},    {9, 1, 0, 256, 1},         {8, 255, 254, 256, 1},
      {8, 255, 254, 4096, 16},  {8, 15, 0, 4096, 240},     {8, 16, 0, 4096, 255},
      {8, 255, 0, 0, 0},        {12, 5, 10, 256, 0},       {12, 4095, 4094, 256, 0},
      {12, 4095, 4086, 256, 1}, {10, 0xFFFF, 0, 256, 255}, {14, 16383, 0, 128, 128},
      {14, 16383, 0, 383, 255}, {14, 8191, 0, 384, 192},
  };
  for (const sample_case& c : cases) {
    const depth d{c.bits, raw_packing::none};
    raw_image img{4, 4, d, std::vector<int>(16, c.value), 0, {}};
    img.pack(0);
    raw_settings_t s;
    s.black_level = c.black;
    s.gains = {c.gain, c.gain, c.gain};
    // Quad brings in no neighbouring cells, and the rounded average of two equal greens is that
    // same value, so all three channels show the reduction alone.
    s.demosaic = demosaic_method::quad;
    rgb got = demosaic(img.frame(bayer_order::rggb, img.bytes.data()), s, {2});
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(got.at(ch, 1, 1), c.expected)
          << c.bits << " bits, " << c.value << " - " << c.black << ", gain " << c.gain;
  }
}

// Rows that end at an inaccessible page, at odd addresses: every packing
// reads only its rows' bytes.
TEST_P(RawBands, ReadsOnlyTheRowsBytes) {
  std::mt19937 rng(11);
  for (depth d : depths)
    for (demosaic_method m : {demosaic_method::mhc, demosaic_method::quad})
      for (const int w : {14, 80, 118}) {
        const int h = 8;
        const raw_image img = random_image(w, h, d, rng);
        const size_t row_bytes = raw_row_bytes(w, d.bits, d.packing);
        lumora_test::guard_page_plane plane(h, static_cast<int>(row_bytes));
        // Pushes each row right so that it ends on a multiple of 128 bytes: 118 samples of packed
        // 12 bits take 177 bytes, so they start at 256 - 177 = 79.
        const size_t shift = ((row_bytes + 127) & ~size_t{127}) - row_bytes;
        for (int y = 0; y < h; ++y)
          std::copy_n(img.bytes.data() + y * img.stride, row_bytes, plane.row(y) + shift);
        raw_frame_t f = img.frame(bayer_order::bggr, plane.data() + shift);
        // frame() filled in the image's own stride, but these rows lie the plane's pitch apart.
        f.stride = plane.pitch();
        const raw_settings_t s = random_settings(d.bits, m, rng);
        rgb want = reference(img, bayer_order::bggr, s);
        rgb got = demosaic(f, s, {3});
        EXPECT_TRUE(same(got, want)) << d.bits << " bits";
      }
}

INSTANTIATE_TEST_SUITE_P(Sets, RawBands, ::testing::ValuesIn(lumora_test::every_kernel_set()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(RawFrame, Refusals) {
  // 8 samples of packed 10 bits take exactly 10 bytes, so the stride has nothing to spare and each
  // case below changes only what it tests. The null data pointer is accepted, as the first case
  // expects ok.
  const raw_frame_t good{nullptr, 8, 6, 10, bayer_order::rggb, 10, raw_packing::mipi};
  struct refusal_case {
    raw_frame_t frame;
    raw_settings_t settings;
    raw_status expected;
  };
  const auto with = [&](auto change) {
    raw_frame_t f = good;
    raw_settings_t s;
    change(f, s);
    return refusal_case{f, s, raw_status::ok};
  };
  std::vector<refusal_case> cases = {
      with([](raw_frame_t&, raw_settings_t&) {}),
      with([](raw_frame_t& f, raw_settings_t&) { f.width = 7; }),
      with([](raw_frame_t& f, raw_settings_t&) { f.height = 2; }),
      with([](raw_frame_t& f, raw_settings_t&) { f.width = 65536; }),
      with([](raw_frame_t& f, raw_settings_t&) { f.bits = 12; }),
      with([](raw_frame_t& f, raw_settings_t&) { f.bits = 14; }),
      with([](raw_frame_t& f, raw_settings_t&) { f.stride = 9; }),
      with([](raw_frame_t& f, raw_settings_t&) { f.packing = raw_packing::none; }),
      with([](raw_frame_t& f, raw_settings_t&) {
        f.packing = raw_packing::none;
        f.bits = 17;
        // Long enough for two bytes a sample, so that the depth alone is the reason for refusal.
        f.stride = 100;
      }),
      with([](raw_frame_t& f, raw_settings_t&) {
        f.packing = raw_packing::none;
        f.bits = 8;
        f.stride = 8;
      }),
      with([](raw_frame_t&, raw_settings_t& s) { s.black_level = 1023; }),
      with([](raw_frame_t&, raw_settings_t& s) { s.black_level = 1022; }),
      with([](raw_frame_t&, raw_settings_t& s) { s.black_level = -1; }),
      with([](raw_frame_t&, raw_settings_t& s) { s.gains[2] = 4097; }),
      with([](raw_frame_t&, raw_settings_t& s) { s.gains[0] = -1; }),
      with([](raw_frame_t&, raw_settings_t& s) {
        // Both ends of the accepted range of gains, 0 and 4096, in one case.
        s.gains = {0, 4096, 4096};
      }),
  };
  // Matched to the cases by index, so a new case needs its status at the same place. A width of
  // 65536 also overruns the stride, yet bad_size is expected: the size is reported first. For 10
  // bits the highest black level accepted is 1022, one below the largest sample.
  const raw_status expected[] = {raw_status::ok,           raw_status::bad_size,
                                 raw_status::bad_size,     raw_status::bad_size,
                                 raw_status::short_stride, raw_status::bad_bits,
                                 raw_status::short_stride, raw_status::short_stride,
                                 raw_status::bad_bits,     raw_status::ok,
                                 raw_status::bad_black,    raw_status::ok,
                                 raw_status::bad_black,    raw_status::bad_gains,
                                 raw_status::bad_gains,    raw_status::ok};
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(raw_frame_check(cases[i].frame, cases[i].settings), expected[i]) << "case " << i;
}

TEST(RawFrame, RowBytesOfEachPacking) {
  EXPECT_EQ(raw_row_bytes(4056, 8, raw_packing::none), 4056u);
  EXPECT_EQ(raw_row_bytes(4056, 12, raw_packing::none), 8112u);
  EXPECT_EQ(raw_row_bytes(4056, 10, raw_packing::mipi), 5070u);
  // Packed 10 bits come in groups of 4 samples in 5 bytes, and a part group counts whole: 6
  // samples take two groups.
  EXPECT_EQ(raw_row_bytes(6, 10, raw_packing::mipi), 10u);
  EXPECT_EQ(raw_row_bytes(4056, 12, raw_packing::mipi), 6084u);
  // Zero marks a depth the packing does not have, which raw_frame_check reports as bad_bits.
  EXPECT_EQ(raw_row_bytes(8, 14, raw_packing::mipi), 0u);
}

}  // namespace
