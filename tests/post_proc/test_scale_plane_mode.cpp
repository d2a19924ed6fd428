// Stretch, fit and fill: the windows, the bytes against the composition built
// by hand (crop, zebScalerStaged, padding), the work memory and refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "post_proc/plane_test_utils.h"
#include "post_proc/scale_plane_mode.h"
#include "support/aligned_bytes.h"
#include "support/guard_pages.h"
#include "support/kernel_sets.h"
#include "utils/aligned_heap.h"

namespace {

using Lumora::pad_mode;
using Lumora::scale_mode;
using Lumora::scale_window;
using lumora_test::pattern_byte;
using lumora_test::round_up_128;

// Fit and stretch windows are output rectangles that receive the scaled picture; fill windows are
// input rectangles that get cropped out. For 3840x2160 into 224x224, fit scales by 224/3840, so
// the content is 126 rows high and starts at row (224 - 126) / 2 = 49. Fill keeps a 2160-wide
// square that starts at column (3840 - 2160) / 2 = 840.
TEST(ScalePlaneMode, Windows) {
  struct window_case {
    int in_w, in_h, out_w, out_h;
    scale_mode mode;
    scale_window expected;
  } cases[] = {
      {3840, 2160, 224, 224, scale_mode::fit, {0, 49, 224, 126}},
      {3840, 2160, 224, 224, scale_mode::fill, {840, 0, 2160, 2160}},
      {4000, 3000, 224, 224, scale_mode::fit, {0, 28, 224, 168}},
      {4000, 3000, 224, 224, scale_mode::fill, {500, 0, 3000, 3000}},
      {480, 640, 224, 224, scale_mode::fit, {28, 0, 168, 224}},
      {480, 640, 224, 224, scale_mode::fill, {0, 80, 480, 480}},
      {640, 480, 320, 240, scale_mode::fit, {0, 0, 320, 240}},   // same aspect: no pad
      {640, 480, 320, 240, scale_mode::fill, {0, 0, 640, 480}},  // same aspect: no crop
      {1000, 1000, 333, 100, scale_mode::fill, {0, 350, 1000, 300}},
      {640, 480, 300, 200, scale_mode::stretch, {0, 0, 300, 200}},
  };
  for (const window_case& c : cases) {
    // No expected field is -1, so a field the call leaves unset fails its comparison.
    scale_window w{-1, -1, -1, -1};
    ASSERT_EQ(Lumora::scale_mode_window(c.in_w, c.in_h, c.out_w, c.out_h, c.mode, w), res_OK);
    EXPECT_EQ(w.x, c.expected.x) << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h;
    EXPECT_EQ(w.y, c.expected.y);
    EXPECT_EQ(w.width, c.expected.width);
    EXPECT_EQ(w.height, c.expected.height);
  }
}

// The last two cases fail on a plane side itself, not on a derived one: the input is 3 wide, or
// the output is 70000 high although its fit content would be only 100x75.
TEST(ScalePlaneMode, SidesBelowFourAndBadSizesAreRefused) {
  struct refused {
    int in_w, in_h, out_w, out_h;
    scale_mode mode;
  } cases[] = {
      {4000, 40, 100, 100, scale_mode::fit},  // content height floor(40 * 0.025 + 0.5) = 1
      {40, 4000, 100, 4, scale_mode::fill},   // window height floor(4 / 2.5 + 0.5) = 2
      {3, 480, 100, 100, scale_mode::stretch},
      {640, 480, 100, 70000, scale_mode::fit},
  };
  // Holds 64 rows at the pitch of 4096, fewer than some cases claim (up to 4000), so the sizes
  // have to be refused before pixels are read.
  lumora_test::aligned_bytes in(4096 * 64);
  for (const refused& c : cases) {
    // The sevens are a marker: a refused call must leave the caller's window as it was.
    scale_window w{7, 7, 7, 7};
    EXPECT_EQ(Lumora::scale_mode_window(c.in_w, c.in_h, c.out_w, c.out_h, c.mode, w),
              res_BADSCALEPARM);
    EXPECT_EQ(w.x, 7);
    // With null planes this is the work size query, which must refuse the same sizes as the real
    // call below it.
    EXPECT_EQ(Lumora::scale_plane_mode(c.in_w, c.in_h, nullptr, 0, c.out_w, c.out_h, nullptr, 0,
                                       c.mode, pad_mode::gray, 0, nullptr, 0),
              res_BADSCALEPARM);
    lumora_test::guarded_plane out(4, 128);
    EXPECT_EQ(Lumora::scale_plane_mode(c.in_w, c.in_h, in.data(), 4096, c.out_w, c.out_h,
                                       out.data(), 128, c.mode, pad_mode::gray, 0, nullptr, 0),
              res_BADSCALEPARM);
    EXPECT_TRUE(out.canaries_intact(0));
  }
}

TEST(ScalePlaneMode, BadPlanesAndInterleavedWindowsAreRefused) {
  lumora_test::aligned_bytes in(1024 * 100);
  lumora_test::guarded_plane out(50, 128);
  // The valid baseline is 1000x100 into 100x50 with an input pitch of 1024; each refused call
  // below departs from it in its plane arguments or its options.
  const auto call = [&](const uint8_t* src, unsigned int in_pitch, uint8_t* dst,
                        unsigned int out_pitch, scale_mode mode, int options) {
    return Lumora::scale_plane_mode(1000, 100, src, in_pitch, 100, 50, dst, out_pitch, mode,
                                    pad_mode::zero, options, nullptr, 0);
  };
  // An input address one byte off its alignment is refused.
  EXPECT_EQ(call(in.data() + 1, 1024, out.data(), 128, scale_mode::fit, 0), res_BADMEMBUF);
  // The two pitches fail differently: 1000 covers the row but is no multiple of 128, while 896 is
  // 7 * 128 but shorter than the 1000-byte row.
  EXPECT_EQ(call(in.data(), 1000, out.data(), 128, scale_mode::fit, 0), res_BADMEMBUF);
  EXPECT_EQ(call(in.data(), 896, out.data(), 128, scale_mode::fit, 0), res_BADMEMBUF);
  // An offset of 64 is still too little, since planes have to start on a 128-byte boundary.
  EXPECT_EQ(call(in.data(), 1024, out.data() + 64, 128, scale_mode::stretch, 0), res_BADMEMBUF);
  EXPECT_EQ(call(in.data(), 1024, out.data(), 0, scale_mode::fill, 0), res_BADMEMBUF);
  // Interleaved samples are refused for the two modes that work with a window, fit and fill;
  // stretch accepts the same option at the end of the test.
  EXPECT_EQ(call(in.data(), 1024, out.data(), 128, scale_mode::fit, opts_XINTERLEAVE2),
            res_BADSCALEPARM);
  EXPECT_EQ(call(in.data(), 1024, out.data(), 128, scale_mode::fill, opts_XINTERLEAVE2),
            res_BADSCALEPARM);
  // Has to come before the last call, which succeeds and writes into the same output plane.
  EXPECT_TRUE(out.canaries_intact(0));
  EXPECT_EQ(call(in.data(), 1024, out.data(), 128, scale_mode::stretch, opts_XINTERLEAVE2), res_OK);
}

// One parameter set of the byte comparison. The pad affects the expected bytes for fit alone; the
// options go to both the reference stretch and the call under test.
struct mode_case {
  int in_w, in_h, out_w, out_h;
  scale_mode mode;
  pad_mode pad;
  int options;
};

// GoogleTest prints the case by its values, not as bytes.
void PrintTo(const mode_case& c, std::ostream* os) {
  *os << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h << " mode "
      << static_cast<int>(c.mode) << " pad " << static_cast<int>(c.pad) << " options " << c.options;
}

// One plane of `w` x `h` through zebScalerStaged with derived scales.
std::vector<uint8_t> staged_stretch(const uint8_t* in, int in_pitch, int in_w, int in_h, int w,
                                    int h, int options) {
  lumora_test::aligned_bytes out(static_cast<size_t>(round_up_128(w)) * h);
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions can't be used in a function that
  // returns a value.
  EXPECT_EQ(
      zebScalerStaged(in_w, in_h, in, static_cast<unsigned int>(in_pitch), w, h, out.data(),
                      static_cast<unsigned int>(round_up_128(w)), nullptr, options, nullptr, 0),
      res_OK);
  // Drops the bytes between the width and the 128-byte pitch, so callers can index the result as y
  // * w + x.
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(&rows[static_cast<size_t>(y) * w],
                out.data() + static_cast<size_t>(y) * round_up_128(w), w);
  return rows;
}

// The mode's output built from its definition: fill crops into a separate
// plane (rows ending in 0xFF, which the scaler must not use) and stretches
// it; fit stretches the input and places it, each sample outside taking the
// pad or, with extend, the window sample nearest to it.
std::vector<uint8_t> expected_output(const mode_case& c, lumora_test::guard_page_plane& in) {
  // The reference takes its window from the library, so a wrong window would shift both sides
  // alike; the Windows test is what pins the numbers.
  scale_window w{};
  EXPECT_EQ(Lumora::scale_mode_window(c.in_w, c.in_h, c.out_w, c.out_h, c.mode, w), res_OK);
  if (c.mode == scale_mode::stretch)
    return staged_stretch(in.data(), static_cast<int>(in.pitch()), c.in_w, c.in_h, c.out_w, c.out_h,
                          c.options);
  if (c.mode == scale_mode::fill) {
    const int pitch = round_up_128(w.width);
    lumora_test::aligned_bytes crop(static_cast<size_t>(pitch) * w.height, 0xFF);
    for (int y = 0; y < w.height; ++y)
      std::memcpy(crop.data() + static_cast<size_t>(y) * pitch, in.row(w.y + y) + w.x, w.width);
    return staged_stretch(crop.data(), pitch, w.width, w.height, c.out_w, c.out_h, c.options);
  }
  // The content is scaled to the size of the window, not of the output, and is then placed at w.x,
  // w.y.
  const std::vector<uint8_t> content = staged_stretch(in.data(), static_cast<int>(in.pitch()),
                                                      c.in_w, c.in_h, w.width, w.height, c.options);
  std::vector<uint8_t> out(static_cast<size_t>(c.out_w) * c.out_h);
  const uint8_t pad = c.pad == pad_mode::gray ? 0x80 : 0;
  for (int y = 0; y < c.out_h; ++y)
    for (int x = 0; x < c.out_w; ++x) {
      const bool inside = x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
      // Clamping finds the nearest content sample. With the window {28, 0, 168, 224}, output
      // column 10 gives column 0, and column 200 gives 172, clamped to 167.
      const int cx = std::clamp(x - w.x, 0, w.width - 1);
      const int cy = std::clamp(y - w.y, 0, w.height - 1);
      const uint8_t near = content[static_cast<size_t>(cy) * w.width + cx];
      // The condition groups as (inside || extend), so the constant pad is used only outside the
      // window and never with extend.
      out[static_cast<size_t>(y) * c.out_w + x] = inside || c.pad == pad_mode::extend ? near : pad;
    }
  return out;
}

// Every case on every kernel set: a fill window off the 128-byte grid is
// read where it lies by each set's pre-shrink.
class ScalePlaneModeBytes : public ::testing::TestWithParam<std::tuple<mode_case, std::string>> {};

TEST_P(ScalePlaneModeBytes, MatchTheCompositionWithinTheFootprint) {
  const auto& [c, set] = GetParam();
  // The suite is instantiated for every kernel set, so one this processor can't run shows up as
  // skipped instead of being absent.
  if (!Lumora::kernel_set_supported(set.c_str()))
    GTEST_SKIP() << "this processor cannot run the " << set << " kernel set";
  // Must be in force before expected_output runs, so that the reference and the tested call use
  // the same kernels.
  const lumora_test::kernel_set_scope scope(set);
  ASSERT_TRUE(scope.ok());
  lumora_test::guard_page_plane in(c.in_h, c.in_w);
  // Filled up to the rounded width because the kernels may read that far; the row ends at an
  // inaccessible page right after it. The sum can exceed 255 and wraps when stored.
  for (int y = 0; y < c.in_h; ++y)
    for (int x = 0; x < round_up_128(c.in_w); ++x)
      in.row(y)[x] = pattern_byte(x / 3, y / 2, 11) / 2 + static_cast<uint8_t>(x + y);
  const std::vector<uint8_t> expected = expected_output(c, in);

  // Null planes and null work memory turn the call into a query that returns the number of work
  // bytes needed.
  const int need = Lumora::scale_plane_mode(c.in_w, c.in_h, nullptr, 0, c.out_w, c.out_h, nullptr,
                                            0, c.mode, c.pad, c.options, nullptr, 0);
  ASSERT_GE(need, 1024);
  // The plane is rounded up to 128, but the call is told only `need` bytes, so a write into the
  // remainder is caught by canaries_intact(need).
  lumora_test::guarded_plane work(1, round_up_128(need));
  // The extra 128 bytes leave canaries after each row even when out_w is itself a multiple of 128;
  // a width of 224 gives a pitch of 384.
  const int out_pitch = round_up_128(c.out_w) + 128;
  lumora_test::guarded_plane out(c.out_h, out_pitch);
  // Read after the test's own buffers exist, so the later comparison covers the scaling call
  // alone: given enough work memory, it must not allocate from the aligned heap.
  const size_t before = aligned_heap_allocation_count();
  ASSERT_EQ(
      Lumora::scale_plane_mode(c.in_w, c.in_h, in.data(), in.pitch(), c.out_w, c.out_h, out.data(),
                               static_cast<unsigned int>(out_pitch), c.mode, c.pad, c.options,
                               work.data(), static_cast<unsigned int>(need)),
      res_OK);
  EXPECT_EQ(aligned_heap_allocation_count(), before);
  EXPECT_TRUE(work.canaries_intact(need));
  // Output rows are exact to the byte: unlike the input reads, writes may not run on to the
  // rounded width.
  EXPECT_TRUE(out.canaries_intact(c.out_w));
  for (int y = 0; y < c.out_h; ++y)
    ASSERT_EQ(std::memcmp(out.row(y), &expected[static_cast<size_t>(y) * c.out_w], c.out_w), 0)
        << "row " << y;
}

// Two window positions worked out: 300x300 into 556x300 keeps its size and starts at (556 - 300) /
// 2 = 128. 1280x550 into 100x50 crops 1100 columns from x 90; rounded to 1152 they end at 1242, 38
// before 1280. For 1110x550 the crop starts at 5 and would end at 1157, past 1152, hence the
// staging.
INSTANTIATE_TEST_SUITE_P(
    Modes, ScalePlaneModeBytes,
    ::testing::Combine(
        ::testing::Values(
            // Letterbox bars above and below (content at x 0, written in place).
            mode_case{1920, 1080, 224, 224, scale_mode::fit, pad_mode::gray, opts_COMPLIANT},
            mode_case{1920, 1080, 224, 224, scale_mode::fit, pad_mode::extend, opts_COMPLIANT},
            // Pillarbox bars left and right (content staged, then placed).
            mode_case{480, 640, 224, 224, scale_mode::fit, pad_mode::zero,
                      opts_EXTEND | opts_VFLIP},
            mode_case{480, 640, 224, 224, scale_mode::fit, pad_mode::extend, opts_CUBIC},
            mode_case{300, 200, 1000, 1000, scale_mode::fit, pad_mode::gray, 0},
            // Bars left and right with the content written in place at x 128.
            mode_case{300, 300, 556, 300, scale_mode::fit, pad_mode::extend, opts_EXTEND},
            mode_case{300, 300, 556, 300, scale_mode::fit, pad_mode::zero, opts_VFLIP},
            // Centre crops off the 128-byte grid, read in place (pre-shrunk
            // 8:1, 2:1; the last one's rows read to 38 bytes before the
            // plane's rounded width), and staged (no pre-shrink; rows that
            // would read past the plane's rounded width); then on the grid.
            mode_case{3840, 1080, 224, 224, scale_mode::fill, pad_mode::gray, opts_COMPLIANT},
            mode_case{1280, 200, 100, 50, scale_mode::fill, pad_mode::gray, opts_EXTEND},
            mode_case{1280, 550, 100, 50, scale_mode::fill, pad_mode::gray, opts_EXTEND},
            mode_case{1280, 200, 500, 250, scale_mode::fill, pad_mode::gray, opts_EXTEND},
            mode_case{1110, 550, 100, 50, scale_mode::fill, pad_mode::zero, 0},
            mode_case{480, 640, 224, 224, scale_mode::fill, pad_mode::zero, opts_VFLIP},
            mode_case{200, 100, 1000, 1000, scale_mode::fill, pad_mode::zero, opts_PAD_80},
            // Beyond 16x: through the staged stretch.
            mode_case{3840, 2160, 224, 224, scale_mode::fill, pad_mode::gray, opts_COMPLIANT},
            mode_case{4000, 3000, 224, 224, scale_mode::fit, pad_mode::gray, opts_COMPLIANT},
            mode_case{3840, 2160, 200, 100, scale_mode::stretch, pad_mode::gray, opts_EXTEND}),
        ::testing::ValuesIn(lumora_test::every_kernel_set())));

}  // namespace
