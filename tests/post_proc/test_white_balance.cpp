/*
 * Checks white_balance against a scalar model of its arithmetic that works one sample at a time.
 * expected_wb gives the wanted byte, while guarded_plane supplies the rows and the canaries that
 * reveal a write outside the processed columns. The tests go from all 256 sample values, through
 * numbers worked by hand, to row padding, in-place use and empty sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "post_proc/plane_test_utils.h"
#include "post_proc/white_balance.h"

using namespace Lumora;
using lumora_test::guarded_plane;

namespace {

// The order of the limits matters: the difference stops at 0 before the multiply, the product at
// 255 before add. With sub 0, add 10, gain 200 and shift 7, sample 100 gives 20000 >> 7 = 156,
// then 166. Only the low three bits of shift count, so 8 acts as 0 and 9 as 1.
int expected_wb(int x, const white_balance_params_t& p) {
  const int d = std::max(x - p.sub, 0);
  const int m = std::min(255, (d * p.gain) >> (p.shift & 7));
  return std::min(255, m + p.add);
}

// Two rows holding every sample value once each.
void fill_all_values(guarded_plane& p) {
  for (int v = 0; v < 256; ++v) p.row(v / 128)[v % 128] = static_cast<uint8_t>(v);
}

TEST(WhiteBalance, EverySampleValueFollowsTheFormula) {
  const white_balance_params_t cases[] = {
      {0, 0, 1, 0},    {0, 0, 128, 7},     {20, 5, 128, 7},  {0, 9, 0, 3},    {30, 40, 200, 7},
      {0, 10, 200, 7}, {0, 0, 255, 0},     {2, 200, 255, 0}, {10, 3, 255, 7}, {5, 0, 77, 8},
      {5, 0, 77, 9},   {255, 17, 255, 15}, {0, 255, 255, 1},
  };
  for (const white_balance_params_t& p : cases) {
    SCOPED_TRACE(testing::Message() << "sub " << int{p.sub} << " add " << int{p.add} << " gain "
                                    << int{p.gain} << " shift " << int{p.shift});
    guarded_plane in(2, 128), out(2, 128);
    fill_all_values(in);
    ASSERT_EQ(white_balance(128, 2, 128, 128, p, in.data(), out.data()), 0);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(out.row(v / 128)[v % 128], expected_wb(v, p)) << v;
  }
}

TEST(WhiteBalance, WorkedExamples) {
  guarded_plane p(1, 128);
  p.row(0)[0] = 100;
  p.row(0)[1] = 7;
  ASSERT_EQ(white_balance(2, 1, 128, 128, {0, 10, 200, 7}, p.data(), p.data()), 0);
  EXPECT_EQ(p.row(0)[0], 166);
  p.row(0)[0] = 12;
  ASSERT_EQ(white_balance(1, 1, 128, 128, {10, 1, 255, 0}, p.data(), p.data()), 0);
  EXPECT_EQ(p.row(0)[0], 255);  // 510 is limited before add
}

TEST(WhiteBalance, PaddingIsProcessedAndNothingBeyondIt) {
  // Width 100 rounds up to 128, so columns 100 to 127 must follow the formula too, while columns
  // 128 to 255 must keep their canaries.
  const white_balance_params_t p{3, 2, 150, 7};
  const int width = 100, height = 3, stride = 256;
  guarded_plane in(height, stride), out(height, stride);
  lumora_test::fill_pattern(in, stride, 7);
  ASSERT_EQ(white_balance(width, height, stride, stride, p, in.data(), out.data()), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(out.row(y)[x], expected_wb(in.row(y)[x], p));
  EXPECT_TRUE(out.canaries_intact(128));
}

TEST(WhiteBalance, InPlaceMatchesOutOfPlace) {
  const white_balance_params_t p{9, 4, 222, 6};
  guarded_plane src(5, 384), out(5, 384), inplace(5, 384);
  lumora_test::fill_pattern(src, 384, 8);
  lumora_test::fill_pattern(inplace, 384, 8);
  ASSERT_EQ(white_balance(300, 5, 384, 384, p, src.data(), out.data()), 0);
  ASSERT_EQ(white_balance(300, 5, 384, 384, p, inplace.data(), inplace.data()), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 384; ++x) ASSERT_EQ(inplace.row(y)[x], out.row(y)[x]);
}

TEST(WhiteBalance, EmptyPlanesWriteNothing) {
  // A zero width or a negative height returns 0 as a success with nothing to do.
  guarded_plane in(2, 128), out(2, 128);
  EXPECT_EQ(white_balance(0, 2, 128, 128, {0, 9, 1, 0}, in.data(), out.data()), 0);
  EXPECT_EQ(white_balance(128, -1, 128, 128, {0, 9, 1, 0}, in.data(), out.data()), 0);
  EXPECT_TRUE(out.canaries_intact(0));
}

}  // namespace
