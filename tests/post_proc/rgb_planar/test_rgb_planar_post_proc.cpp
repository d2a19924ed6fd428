/*
 * Checks the operations that work on three colour planes at once, and the conversions between such
 * planes and packed RGB rows. Frames live in guarded memory; a test fills the input, passes plane
 * pointers and frame parameters to the operation, then compares the output with values computed
 * pixel by pixel from the input or its pattern. Calls with bad arguments must return the code of
 * the check that comes first and leave the output untouched, which the canaries show.
 */
#include <gtest/gtest.h>

#include <vector>

#include "post_proc/plane_test_utils.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "support/guard_pages.h"

using namespace Lumora;
using lumora_test::guarded_plane;
using lumora_test::pattern_byte;

namespace {

// A planar frame in one guarded block: plane k starts at row k * rows.
struct planar_frame {
  // The row count serves as both the visible height and the scanlines per plane, so no spare rows
  // lie between planes. A 100x4 frame with stride 128 takes 12 rows of 128 bytes, and plane 1
  // starts at row 4.
  planar_frame(int width, int rows, int stride, lumora_format_t format = LUMORA_FORMAT_RGB8_PLANAR)
      : params{{static_cast<uint32_t>(width), static_cast<uint32_t>(rows)},
               static_cast<uint32_t>(stride),
               static_cast<uint32_t>(rows),
               format},
        block(3 * rows, stride) {}
  RgbPlanarPtrs ptrs() { return RgbPlanarPtrs(block.data(), params); }
  uint8_t* plane_row(int k, int y) {
    return block.row(k * static_cast<int>(params.num_scanlines) + y);
  }
  // The seed 20 + k gives each plane its own pattern, so swapped planes show. A count above the
  // width fills the row padding too, which tests that compare whole rows rely on.
  void fill(int bytes_per_row) {
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < static_cast<int>(params.num_scanlines); ++y)
        for (int x = 0; x < bytes_per_row; ++x) plane_row(k, y)[x] = pattern_byte(x, y, 20 + k);
  }
  frame_params_t params;
  guarded_plane block;
};

TEST(RgbPlanarPtrs, PlanesFollowThePlanarLayout) {
  alignas(128) static uint8_t buf[3 * 4 * 256];
  // Planes are spaced by scanlines, not by visible height: 4 * 256 = 1024 bytes, where the height
  // of 3 would give 768.
  const RgbPlanarPtrs p(buf, {{100, 3}, 256, 4, LUMORA_FORMAT_RGB8_PLANAR});
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], buf + k * 1024);
  const RgbPlanarPtrs moved = p + 28;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(moved[k], buf + k * 1024 + 28);
  for (int k = 0; k < 3; ++k) EXPECT_EQ((moved + -28)[k], p[k]);
  EXPECT_EQ(p[1], buf + 1024);  // the original is unchanged by operator+
  // With zero scanlines the spacing is 0, so all three pointers fall on the start of the buffer.
  const RgbPlanarPtrs flat(buf, {{100, 3}, 256, 0, LUMORA_FORMAT_RGB8_PLANAR});
  for (int k = 0; k < 3; ++k) EXPECT_EQ(flat[k], buf);
}

TEST(RgbPlanarAdapters, FormatsAreCheckedBeforeAnyPlane) {
  planar_frame in(100, 4, 128), out(100, 4, 128);
  white_balance_params_t wb[3] = {};
  gamma_correction_params_t gamma[3] = {};
  int off = 0;
  for (lumora_format_t bad : {LUMORA_FORMAT_RGB888, LUMORA_FORMAT_BAYER_BGGR, LUMORA_FORMAT_MAX}) {
    for (int side = 0; side < 2; ++side) {
      // Fresh copies each round keep exactly one side bad, so the code tells which format was
      // refused: 1 for the input, 2 for the output.
      frame_params_t ip = in.params, op = out.params;
      (side == 0 ? ip : op).format = bad;
      const int code = side == 0 ? 1 : 2;
      RgbPlanarPtrs i = in.ptrs(), o = out.ptrs();
      EXPECT_EQ(copy_rgb_planar(ip, op, i, o), code);
      // The null scratch must not change the result, because the format is reported ahead of it.
      EXPECT_EQ(frame_scaler_rgb_planar(ip, op, i, o, nullptr, 1 << 20), code);
      EXPECT_EQ(white_balance_rgb_planar(ip, op, wb, i, o), code);
      EXPECT_EQ(gamma_correction_rgb_planar(ip, op, gamma, i, o), code);
      EXPECT_EQ(rotate_rgb_planar(ip, op, off, Rotate::CW_90, i, o), code);
    }
  }
  EXPECT_TRUE(out.block.canaries_intact(0));
}

TEST(RgbPlanarAdapters, EachPlaneGetsItsOwnParameters) {
  planar_frame in(100, 4, 128), out(100, 4, 128);
  in.fill(128);
  const white_balance_params_t wb[3] = {{0, 0, 128, 7}, {0, 50, 128, 7}, {10, 0, 64, 7}};
  gamma_correction_params_t gamma[3];
  // Plane 0 keeps its values, plane 1 is XORed with 0x55 and plane 2 with 0xAA, so a table used on
  // the wrong plane shows.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 256; ++i) gamma[k].lut[i] = static_cast<uint8_t>(i ^ (k * 0x55));
  RgbPlanarPtrs i = in.ptrs(), o = out.ptrs();
  ASSERT_EQ(white_balance_rgb_planar(in.params, out.params, wb, i, o), 0);
  // Gamma runs in place on the white-balanced planes, so it must come second and must accept the
  // same pointers for input and output.
  ASSERT_EQ(gamma_correction_rgb_planar(out.params, out.params, gamma, o, o), 0);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 128; ++x) {
        const int v = in.plane_row(k, y)[x];
        // The subtraction stops at 0, the shift truncates, and the sum is capped at 255. With a
        // gain of 64 and nothing subtracted or added, 201 gives 12864 >> 7 = 100.
        const int w = std::min(255, ((std::max(v - wb[k].sub, 0) * wb[k].gain) >> 7) + wb[k].add);
        ASSERT_EQ(out.plane_row(k, y)[x], gamma[k].lut[w]);
      }
}

TEST(RgbPlanarAdapters, RotateWritesOneOffsetAndCopyStopsAtTheFirstFailingPlane) {
  planar_frame in(200, 2, 256), out(200, 2, 256);
  in.fill(256);
  RgbPlanarPtrs i = in.ptrs(), o = out.ptrs();
  int off = -1;
  ASSERT_EQ(rotate_rgb_planar(in.params, out.params, off, Rotate::CW_180, i, o), 0);
  // Turning by 180 degrees puts the row padding in front of the pixels: 256 - 200 = 56. Output
  // byte 56 of row 0 is then input byte 199 of row 1. The one offset holds for all three planes.
  EXPECT_EQ(off, 56);
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < 200; ++x)
      ASSERT_EQ(out.plane_row(k, 0)[off + x], in.plane_row(k, 1)[199 - x]);

  planar_frame narrow(200, 2, 128);
  RgbPlanarPtrs n = narrow.ptrs();
  // The narrow stride of 128 cannot hold 200 pixels. Both formats are planar, so this 2 comes from
  // the plane copy and not from the output format check.
  EXPECT_EQ(copy_rgb_planar(in.params, narrow.params, i, n), 2);
  EXPECT_TRUE(narrow.block.canaries_intact(0));
}

// Packed byte 3q + c of a row is pixel q of plane c.
TEST(RgbPack, InterleavesWholeGroupsIncludingPadding) {
  for (int width : {128, 100, 300}) {
    SCOPED_TRACE(width);
    const int wr = lumora_test::round_up_128(width);
    const int height = 3;
    planar_frame in(width, height, wr);
    // Padding is filled because packing works in groups of 128 pixels: width 100 writes 384 bytes
    // per row, not 300.
    in.fill(wr);
    // The extra 128 bytes per row stay outside the packed groups, so the canary check below
    // catches a write past them.
    guarded_plane out(height, 3 * wr + 128);
    ASSERT_EQ(rgb_planar_to_rgb_packed(width, height, wr, out.pitch(), in.ptrs(), out.data()), 0);
    for (int y = 0; y < height; ++y)
      for (int q = 0; q < wr; ++q)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out.row(y)[3 * q + c], in.plane_row(c, y)[q]) << q;
    EXPECT_TRUE(out.canaries_intact(3 * wr));
  }
}

TEST(RgbPack, FirstRowOfOneGroup) {
  planar_frame in(128, 1, 128);
  // Each sample holds its own packed position modulo 256, so the output must count upwards: byte
  // 301 comes from pixel 100 of plane 1 and holds 45.
  for (int q = 0; q < 128; ++q)
    for (int c = 0; c < 3; ++c) in.plane_row(c, 0)[q] = static_cast<uint8_t>(3 * q + c);
  guarded_plane out(1, 384);
  ASSERT_EQ(rgb_planar_to_rgb_packed(128, 1, 128, 384, in.ptrs(), out.data()), 0);
  for (int b = 0; b < 384; ++b) ASSERT_EQ(out.row(0)[b], static_cast<uint8_t>(b));
}

TEST(RgbPack, ChecksInOrderAndWritesNothingOnFailure) {
  planar_frame in(128, 2, 128);
  guarded_plane out(2, 512);
  const RgbPlanarPtrs good = in.ptrs();
  const RgbPlanarPtrs shifted = good + 1;
  // Several cases break more than one condition to fix which code wins. Width 100 with output
  // stride 320 is neither long enough for 384 bytes nor a multiple of 128, and gives 5 rather than
  // 4. A shifted output together with shifted planes gives 2 rather than 1.
  struct pack_case {
    int width, in_stride, out_stride, out_shift;
    bool bad_planes;
    int code;
  };
  // Code 5 comes first whatever else is wrong; it also covers strides that
  // hold 3 x width bytes but not the whole groups written (768 for width 129).
  const pack_case cases[] = {
      {171, 128, 512, 0, false, 5},  {171, 0, 512, 5, true, 5},   {129, 128, 512, 0, false, 5},
      {100, 128, 320, 0, false, 5},  {0, 128, 0, 0, false, 4},    {100, 128, 400, 0, false, 4},
      {-50, 128, -128, 0, false, 4}, {100, 0, 384, 1, false, 3},  {100, 100, 384, 0, true, 3},
      {100, 128, 384, 1, true, 2},   {100, 128, 384, 0, true, 1},
  };
  for (const pack_case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(rgb_planar_to_rgb_packed(c.width, 2, c.in_stride, c.out_stride,
                                       c.bad_planes ? shifted : good, out.data() + c.out_shift),
              c.code);
  }
  // An empty frame succeeds without writing, but only with valid strides: width 0 with an output
  // stride of 0 gave 4 above.
  EXPECT_EQ(rgb_planar_to_rgb_packed(0, 2, 128, 384, good, out.data()), 0);
  EXPECT_EQ(rgb_planar_to_rgb_packed(100, 0, 128, 384, good, out.data()), 0);
  EXPECT_TRUE(out.canaries_intact(0));
}

}  // namespace

namespace {

// Plane c byte x of a row is packed byte 3x + c; bytes from the width up to
// the rounded width are 0. Each input row holds exactly 3 x width bytes and
// ends at an inaccessible page.
TEST(RgbUnpack, SplitsTriplesAndZeroesTheRoundedRow) {
  for (int width : {1, 31, 32, 33, 100, 128, 200, 640}) {
    SCOPED_TRACE(width);
    const int height = 3;
    const int row_bytes = 3 * width;
    lumora_test::guard_page_plane in(height, row_bytes);
    // Pixels are pushed to the end of the rounded row so that they finish where the inaccessible
    // page begins. Width 100 has 300 bytes, so they start 384 - 300 = 84 bytes in.
    const int lead = lumora_test::round_up_128(row_bytes) - row_bytes;
    for (int y = 0; y < height; ++y)
      for (int b = 0; b < row_bytes; ++b) in.row(y)[lead + b] = pattern_byte(b, y, 30);
    const int wr = lumora_test::round_up_128(width);
    planar_frame out(width, height, wr);
    ASSERT_EQ(rgb_packed_to_rgb_planar(width, height, static_cast<int>(in.pitch()), wr,
                                       in.data() + lead, out.ptrs()),
              0);
    // Unlike packing, which copies the padding, unpacking must clear it: at width 100, bytes 100
    // to 127 of each plane row are 0.
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < wr; ++x)
          ASSERT_EQ(out.plane_row(c, y)[x], x < width ? pattern_byte(3 * x + c, y, 30) : 0)
              << c << " " << y << " " << x;
    EXPECT_TRUE(out.block.canaries_intact(wr));
  }
}

TEST(RgbUnpack, ChecksInOrderAndWritesNothingOnFailure) {
  planar_frame out(128, 2, 128);
  std::vector<uint8_t> in(2 * 600, 7);
  const RgbPlanarPtrs good = out.ptrs();
  struct unpack_case {
    int width, height, in_stride, out_stride;
    bool bad_planes;
    int code;
  };
  // Here an empty frame is refused with 2, even when the planes are misaligned as well. Width 129
  // fails with 4 because its plane rows need 256 bytes, although the input stride of 600 is ample.
  // An input stride of 299 is one byte short of 3 * 100, and its code 3 wins over the misaligned
  // planes, which give 1 only when nothing else is wrong.
  const unpack_case cases[] = {
      {0, 2, 384, 128, false, 2},   {100, 0, 384, 128, true, 2}, {100, 2, 300, 100, false, 4},
      {129, 2, 600, 128, false, 4}, {100, 2, 299, 128, true, 3}, {100, 2, -300, 128, false, 3},
      {100, 2, 300, 128, true, 1},
  };
  for (const unpack_case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(rgb_packed_to_rgb_planar(c.width, c.height, c.in_stride, c.out_stride, in.data(),
                                       c.bad_planes ? good + 1 : good),
              c.code);
  }
  EXPECT_TRUE(out.block.canaries_intact(0));
}

}  // namespace
