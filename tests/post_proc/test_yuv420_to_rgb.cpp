// yuv420_to_rgb_planar: the four matrices against the per-sample formulas
// (every Y, U, V corner value; every value on NV12), the chroma siting of
// odd and even sizes, the footprints, and the refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "post_proc/yuv420_test_frame.h"
#include "post_proc/yuv420_to_rgb.h"
#include "support/aligned_bytes.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"

namespace {

using namespace Lumora;
using lumora_test::aligned_bytes;
using lumora_test::CANARY;
using lumora_test::reference_rgb;
using lumora_test::yuv420_test_frame;

constexpr yuv420_layout_t layouts[] = {LUMORA_YUV420_NV12, LUMORA_YUV420_I420};
// The siting test indexes this array and the ranges with a value taken modulo 2, so both must keep
// exactly two entries or that test stops reaching some of them.
constexpr yuv_matrix_t matrices[] = {LUMORA_YUV_BT601, LUMORA_YUV_BT709};
constexpr yuv_range_t ranges[] = {LUMORA_YUV_LIMITED, LUMORA_YUV_FULL};

// Integer division makes this exact for non-negative x: 128 gives 255 / 128 = 1, so 128, while 129
// gives 256 / 128 = 2, so 256.
int round_up_128(int x) { return (x + 127) / 128 * 128; }

// The three output planes of one frame, every byte a canary to begin with.
struct rgb_output {
  // Height is rounded up to 128 as well as width, which leaves spare rows under the picture to
  // catch writes below it. A 300 x 6 output gets stride 384 and 128 scanlines, so 3 * 384 * 128 =
  // 147456 bytes. extra_stride must be a multiple of 128 to keep the stride one.
  rgb_output(int width, int height, int extra_stride = 0)
      : params{{static_cast<uint32_t>(width), static_cast<uint32_t>(height)},
               static_cast<uint32_t>(round_up_128(width) + extra_stride),
               static_cast<uint32_t>(round_up_128(height)),
               LUMORA_FORMAT_RGB8_PLANAR},
        bytes(3 * size_t{params.stride} * params.num_scanlines, CANARY) {}
  // Planes follow each other num_scanlines rows apart, not height rows apart. For a 4 x 4 output,
  // channel 1 starts at byte 128 * 128 = 16384. Padding columns and rows can be read too, as long
  // as x stays below the stride and y below num_scanlines.
  uint8_t at(int channel, int x, int y) {
    return bytes.data()[(size_t{params.num_scanlines} * channel + y) * params.stride + x];
  }
  // Looks at the whole allocation, padding included. A stray write that happens to store the
  // canary value goes unnoticed.
  bool untouched() {
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes.data()[i] != CANARY) return false;
    return true;
  }
  // Must stay declared before bytes: members are initialised in declaration order, and the size of
  // bytes is computed from params.
  frame_params_t params;
  aligned_bytes bytes;
};

// Every output byte against the formula: rows below the height over the
// width rounded up to 128 (the padding converted from the input's padding),
// every other byte of the buffer untouched.
::testing::AssertionResult matches_formulas(yuv420_test_frame& in, rgb_output& out, yuv_matrix_t m,
                                            yuv_range_t r) {
  // Taken from the width, not from the stride, so an extra stride adds columns that must stay
  // canaries. Width 300 with 128 extra has stride 512: columns 0 to 383 are converted, 384 to 511
  // untouched.
  const int written = round_up_128(in.width());
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < static_cast<int>(out.params.num_scanlines); ++y)
      for (int x = 0; x < static_cast<int>(out.params.stride); ++x) {
        const int got = out.at(c, x, y);
        const bool inside = y < in.height() && x < written;
        // Inside the written area x may pass the picture's width, so the expected value then comes
        // from the input's padding bytes. The shifts pair luma columns 2k and 2k + 1, and likewise
        // rows, with chroma sample k.
        const int want =
            inside ? reference_rgb(m, r, c, in.y(x, y), in.u(x >> 1, y >> 1), in.v(x >> 1, y >> 1))
                   : CANARY;
        // Stops at the first difference, since one wrong kernel would otherwise print thousands of
        // lines.
        if (got != want)
          return ::testing::AssertionFailure() << "channel " << c << " at (" << x << ", " << y
                                               << "): " << got << ", expected " << want;
      }
  return ::testing::AssertionSuccess();
}

// Expected colours are literals here, so this test does not depend on reference_rgb, which the
// larger tests rely on.
TEST(Yuv420ToRgb, KnownColours) {
  struct case_t {
    yuv_matrix_t m;
    yuv_range_t r;
    uint8_t y, u, v;
    uint8_t rgb[3];
  };
  // The BT.601 red row works out as c = 298 * 65 = 19370, u = -38, v = 112. R is (19370 + 409 *
  // 112 + 128) >> 8 = 255, G is (19370 + 3800 - 23296 + 128) >> 8 = 0, and B comes to -1, which
  // clamps to 0.
  const case_t cases[] = {
      {LUMORA_YUV_BT601, LUMORA_YUV_LIMITED, 16, 128, 128, {0, 0, 0}},
      {LUMORA_YUV_BT601, LUMORA_YUV_LIMITED, 235, 128, 128, {255, 255, 255}},
      {LUMORA_YUV_BT601, LUMORA_YUV_LIMITED, 81, 90, 240, {255, 0, 0}},  // BT.601 red
      {LUMORA_YUV_BT601, LUMORA_YUV_LIMITED, 126, 128, 128, {128, 128, 128}},
      {LUMORA_YUV_BT709, LUMORA_YUV_LIMITED, 63, 102, 240, {255, 1, 0}},  // BT.709 red
      {LUMORA_YUV_BT601, LUMORA_YUV_FULL, 200, 128, 128, {200, 200, 200}},
      {LUMORA_YUV_BT709, LUMORA_YUV_FULL, 0, 0, 0, {0, 84, 0}},
  };
  for (const yuv420_layout_t layout : layouts)
    for (const case_t& c : cases) {
      yuv420_test_frame in(layout, 4, 4);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) in.y(x, y) = c.y;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) in.u(x, y) = c.u, in.v(x, y) = c.v;
      rgb_output out(4, 4);
      ASSERT_EQ(yuv420_to_rgb_planar(in.frame(), out.params, out.bytes.data(), c.m, c.r), 0);
      // The frame is one flat colour, so a single sample is enough; (3, 3) is the last one and
      // takes the last chroma sample, (1, 1).
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out.at(ch, 3, 3), c.rgb[ch]) << int{c.y};
    }
}

// All 16 x 16 x 16 combinations of the corner values: chroma sample (cx, cy)
// takes U = corner[cx / 16], V = corner[cx % 16], and its 2 x 2 luma block
// four of the Y corners, so that four chroma rows cover all sixteen.
TEST(Yuv420ToRgb, AllMatricesOnEveryCornerValueOnEverySet) {
  // Values sit at both ends of the byte range and on either side of 16 and 128, the offsets the
  // formulas subtract, where signs and clamping change.
  const uint8_t corners[16] = {0,   1,   15,  16,  17,  127, 128, 129,
                               234, 235, 236, 239, 240, 241, 254, 255};
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    // A named object, so that it lives to the end of the iteration and spans each conversion made
    // for this set.
    const lumora_test::kernel_set_scope scope(set);
    for (const yuv420_layout_t layout : layouts) {
      // Width 512 gives 256 chroma columns, one for each U, V pair, and height 8 gives the four
      // chroma rows: 256 * 4 blocks of 4 luma samples make the 4096 combinations.
      yuv420_test_frame in(layout, 512, 8);
      // At x = 1, y = 5 the index is 2 * 4 + 1 * 2 + 1 = 11, so Y = 239.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 512; ++x) in.y(x, y) = corners[(y >> 1) * 4 + (y & 1) * 2 + (x & 1)];
      // Column 37 gives U = corners[2] = 15 and V = corners[5] = 127.
      for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 256; ++cx)
          in.u(cx, cy) = corners[cx / 16], in.v(cx, cy) = corners[cx % 16];
      for (const yuv_matrix_t m : matrices)
        for (const yuv_range_t r : ranges) {
          SCOPED_TRACE(::testing::Message() << set << " layout " << int{layout} << " matrix "
                                            << int{m} << " range " << int{r});
          // A new buffer for each matrix and range, so results of the previous conversion cannot
          // pass for this one's.
          rgb_output out(512, 8);
          ASSERT_EQ(yuv420_to_rgb_planar(in.frame(), out.params, out.bytes.data(), m, r), 0);
          EXPECT_TRUE(matches_formulas(in, out, m, r));
        }
    }
  }
}

// Every Y, U, V triple: one 512 x 128 frame per U value, chroma sample
// (cx, cy) with V = cx and its luma block holding Y = 4 cy to 4 cy + 3.
TEST(Yuv420ToRgb, EveryValueOnEverySet) {
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    yuv420_test_frame in(LUMORA_YUV420_NV12, 512, 128);
    // Luma is the same for each U, so it is filled once per set. The last block, rows 126 and 127,
    // holds 63 * 4 = 252 to 255.
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 512; ++x)
        in.y(x, y) = static_cast<uint8_t>((y >> 1) * 4 + (y & 1) * 2 + (x & 1));
    for (const yuv_matrix_t m : matrices)
      for (const yuv_range_t r : ranges) {
        rgb_output out(512, 128);
        int mismatches = 0;
        // Ends after the first U value that shows a mismatch, which keeps a broken kernel from
        // flooding the log.
        for (int U = 0; U < 256 && mismatches == 0; ++U) {
          for (int cy = 0; cy < 64; ++cy)
            for (int cx = 0; cx < 256; ++cx)
              in.u(cx, cy) = static_cast<uint8_t>(U), in.v(cx, cy) = static_cast<uint8_t>(cx);
          ASSERT_EQ(yuv420_to_rgb_planar(in.frame(), out.params, out.bytes.data(), m, r), 0);
          // U and V are passed from the loop counters rather than read back from the frame.
          for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 128; ++y)
              for (int x = 0; x < 512; ++x)
                if (out.at(c, x, y) != reference_rgb(m, r, c, in.y(x, y), U, x >> 1)) {
                  ADD_FAILURE() << set << " matrix " << int{m} << " range " << int{r} << " Y "
                                << int{in.y(x, y)} << " U " << U << " V " << (x >> 1) << " channel "
                                << c;
                  if (++mismatches == 5) break;
                }
        }
      }
  }
}

// Odd and even sizes, row padding and strides wider than needed: each output
// sample takes chroma (x >> 1, y >> 1), the last chroma column and row
// serve a single luma column or row, and nothing outside the rows is written.
TEST(Yuv420ToRgb, ChromaSitingOnOddAndEvenSizes) {
  // Widths 127, 128 and 129 straddle the rounding step. With width 5, chroma column 2 serves luma
  // column 4 alone.
  const int sizes[][2] = {{4, 4},   {5, 5},    {7, 6},   {6, 7},  {127, 9},
                          {128, 4}, {129, 11}, {300, 5}, {513, 8}};
  // Fixed start, so a failure repeats. Nine sizes per layout flip the seed's parity, so the second
  // layout gets the other matrix for each size; eighteen per set flip seed / 2, so the next set
  // gets the other range.
  uint32_t seed = 1;
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    for (const yuv420_layout_t layout : layouts)
      for (const auto& s : sizes) {
        // Uses the seed before the increment below, while the matrix, range and output stride use
        // it afterwards.
        yuv420_test_frame in(layout, s[0], s[1], 128 * (seed % 2));
        // Fills the padding too, so a padding column converted from the wrong place shows up in
        // the comparison.
        in.randomise(++seed);
        const yuv_matrix_t m = matrices[seed % 2];
        const yuv_range_t r = ranges[(seed / 2) % 2];
        SCOPED_TRACE(::testing::Message()
                     << set << " layout " << int{layout} << " " << s[0] << "x" << s[1]);
        rgb_output out(s[0], s[1], 128 * ((seed / 4) % 2));
        ASSERT_EQ(yuv420_to_rgb_planar(in.frame(), out.params, out.bytes.data(), m, r), 0);
        EXPECT_TRUE(matches_formulas(in, out, m, r));
      }
  }
}

// Input rows that end at inaccessible pages: a read past any row's bytes
// rounded up to 128, or below the last row, faults.
TEST(Yuv420ToRgb, ReadsStayInsideTheRoundedRows) {
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    for (const yuv420_layout_t layout : layouts)
      for (const int w : {4, 5, 129, 255, 256, 257}) {
        // Five rows need three chroma rows, the last serving one luma row. The 3 in the chroma
        // planes below must change along with this height.
        const int h = 5;
        yuv420_test_frame shape(layout, w, h);
        // A copy that keeps the layout and size of shape, whose own planes are replaced below.
        yuv420_frame_t f = shape.frame();
        lumora_test::guard_page_plane luma(h, w);
        lumora_test::guard_page_plane c1(3, static_cast<int>(yuv420_row_bytes(f, 1)));
        lumora_test::guard_page_plane c2(3, static_cast<int>(yuv420_row_bytes(f, 2)));
        lumora_test::guard_page_plane* planes[3] = {&luma, &c1, &c2};
        // Only planes the layout uses are redirected, so for NV12 c2 stays unused and the third
        // pointer stays null.
        for (int k = 0; k < yuv420_plane_count(layout); ++k) {
          f.planes[k] = planes[k]->data();
          f.strides[k] = planes[k]->pitch();
        }
        rgb_output out(w, h);
        // Checks the return code and the absence of a fault; the output values are not compared
        // here.
        EXPECT_EQ(yuv420_to_rgb_planar(f, out.params, out.bytes.data(), LUMORA_YUV_BT709,
                                       LUMORA_YUV_FULL),
                  0);
      }
  }
}

TEST(Yuv420ToRgb, BadInputGetsItsCodeAndWritesNothing) {
  struct case_t {
    const char* what;
    int code;
    // Changes one aspect of an otherwise valid call. Matrix and range travel as int so that a case
    // can set numbers outside the enumerators, and the output pointer is passed by reference so
    // that it can be moved.
    void (*spoil)(yuv420_frame_t&, frame_params_t&, uint8_t*&, int& matrix, int& range);
  };
  const case_t cases[] = {
      {"unknown layout", 1,
       [](yuv420_frame_t& f, frame_params_t&, uint8_t*&, int&, int&) {
         f.layout = LUMORA_YUV420_MAX;
       }},
      {"unknown matrix", 2,
       [](yuv420_frame_t&, frame_params_t&, uint8_t*&, int& m, int&) { m = 2; }},
      {"unknown range", 3,
       [](yuv420_frame_t&, frame_params_t&, uint8_t*&, int&, int& r) { r = 7; }},
      {"width 3", 4,
       [](yuv420_frame_t& f, frame_params_t& o, uint8_t*&, int&, int&) {
         // Input and output widths change together; otherwise the sizes would disagree, which has
         // its own code, 6.
         f.res.width = o.res.width = 3;
       }},
      {"height 0", 4,
       [](yuv420_frame_t& f, frame_params_t& o, uint8_t*&, int&, int&) {
         f.res.height = o.res.height = 0;
       }},
      {"width 65536", 4,
       [](yuv420_frame_t& f, frame_params_t& o, uint8_t*&, int&, int&) {
         f.res.width = o.res.width = 65536;
       }},
      {"Y plane missing", 5,
       [](yuv420_frame_t& f, frame_params_t&, uint8_t*&, int&, int&) { f.planes[0] = nullptr; }},
      {"chroma plane misaligned", 5,
       [](yuv420_frame_t& f, frame_params_t&, uint8_t*&, int&, int&) { f.planes[1] += 64; }},
      {"Y stride not a multiple of 128", 5,
       [](yuv420_frame_t& f, frame_params_t&, uint8_t*&, int&, int&) { f.strides[0] -= 1; }},
      {"chroma stride too small", 5,
       [](yuv420_frame_t& f, frame_params_t&, uint8_t*&, int&, int&) { f.strides[1] = 128; }},
      {"Y stride of 2^31 (beyond the int strides)", 5,
       [](yuv420_frame_t& f, frame_params_t&, uint8_t*&, int&, int&) {
         // Still a multiple of 128, so the size of the stride is what gets refused, not its
         // alignment.
         f.strides[0] = 0x80000000u;
       }},
      {"output stride of 2^32 - 128", 7,
       [](yuv420_frame_t&, frame_params_t& o, uint8_t*&, int&, int&) { o.stride = 0xFFFFFF80u; }},
      {"Y stride zero", 5,
       [](yuv420_frame_t& f, frame_params_t&, uint8_t*&, int&, int&) { f.strides[0] = 0; }},
      {"output not planar", 6,
       [](yuv420_frame_t&, frame_params_t& o, uint8_t*&, int&, int&) {
         o.format = LUMORA_FORMAT_RGB888;
       }},
      {"output of another width", 6,
       [](yuv420_frame_t&, frame_params_t& o, uint8_t*&, int&, int&) { o.res.width -= 1; }},
      {"output stride too small", 7,
       [](yuv420_frame_t&, frame_params_t& o, uint8_t*&, int&, int&) { o.stride = 128; }},
      {"output stride not a multiple of 128", 7,
       [](yuv420_frame_t&, frame_params_t& o, uint8_t*&, int&, int&) { o.stride += 64; }},
      {"output scanlines too few", 7,
       [](yuv420_frame_t&, frame_params_t& o, uint8_t*&, int&, int&) { o.num_scanlines = 0; }},
      {"output misaligned", 8,
       [](yuv420_frame_t&, frame_params_t&, uint8_t*& p, int&, int&) { p += 1; }},
  };
  for (const yuv420_layout_t layout : layouts)
    for (const case_t& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", layout " << int{layout});
      // At width 300 a stride of 128 is too short for an I420 chroma row of 150 bytes as well as
      // for an output row, which the too-small cases depend on.
      yuv420_test_frame in(layout, 300, 6, 0, 0x40);
      yuv420_frame_t f = in.frame();
      rgb_output out(300, 6);
      // The spoiled values are copies, so the buffer keeps its valid size and address and can be
      // checked in full afterwards.
      frame_params_t params = out.params;
      uint8_t* dst = out.bytes.data();
      int m = LUMORA_YUV_BT601, r = LUMORA_YUV_LIMITED;
      c.spoil(f, params, dst, m, r);
      EXPECT_EQ(yuv420_to_rgb_planar(f, params, dst, static_cast<yuv_matrix_t>(m),
                                     static_cast<yuv_range_t>(r)),
                c.code);
      EXPECT_TRUE(out.untouched());
    }
}

// NV12's plane 2 is not used: any value there is accepted.
TEST(Yuv420ToRgb, Nv12IgnoresThirdPlane) {
  yuv420_test_frame in(LUMORA_YUV420_NV12, 8, 8);
  yuv420_frame_t f = in.frame();
  // Address 1 and stride 3 would be refused with 5 on a plane in use, so a result of 0 shows that
  // neither was checked.
  f.planes[2] = reinterpret_cast<uint8_t*>(1);
  f.strides[2] = 3;
  rgb_output out(8, 8);
  EXPECT_EQ(
      yuv420_to_rgb_planar(f, out.params, out.bytes.data(), LUMORA_YUV_BT601, LUMORA_YUV_LIMITED),
      0);
}

}  // namespace
