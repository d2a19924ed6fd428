/*
 * Checks the small arithmetic and memory helpers on their edge cases: zero, negative and null
 * arguments, and rows whose strides differ between source and destination.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "utils/buffer_utils.h"
#include "utils/numeric_utils.h"

namespace {

TEST(NumericUtils, PositiveMultiples) {
  EXPECT_TRUE(is_pos_multiple(128, 128));
  EXPECT_TRUE(is_pos_multiple(3840u, 128));
  EXPECT_FALSE(is_pos_multiple(0, 128));
  EXPECT_FALSE(is_pos_multiple(-128, 128));
  EXPECT_FALSE(is_pos_multiple(100, 128));
  EXPECT_FALSE(is_pos_multiple(int64_t{1} << 40 | 1, 128));
}

TEST(BufferUtils, AlignmentOfAddresses) {
  alignas(128) static uint8_t b[256];
  EXPECT_TRUE(is_aligned(b, 128));
  EXPECT_TRUE(is_aligned(b + 128, 128));
  EXPECT_FALSE(is_aligned(b + 64, 128));
  EXPECT_TRUE(is_aligned(b + 64, 64));
  // Address 0 is a multiple of 128, so null counts as aligned.
  EXPECT_TRUE(is_aligned(static_cast<uint8_t*>(nullptr), 128));
}

TEST(BufferUtils, RectangularCopyBetweenStrides) {
  uint8_t src[5 * 7], dst[4 * 9];
  for (int i = 0; i < 35; ++i) src[i] = static_cast<uint8_t>(i);
  // 0xEE is 238, above every source value (0 to 34), so a byte written outside the 6 by 4
  // rectangle shows up.
  std::fill(std::begin(dst), std::end(dst), 0xEE);
  opt_memcpy_rect(dst + 1, 6, 4, 9, src + 1, 7);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool inside = x >= 1 && x < 7;
      EXPECT_EQ(dst[9 * y + x], inside ? src[1 + 7 * y + (x - 1)] : 0xEE) << x << "," << y;
    }
  // A zero width or a negative height copies nothing.
  opt_memcpy_rect(dst, 0, 4, 9, src, 7);
  opt_memcpy_rect(dst, 6, -1, 9, src, 7);
  EXPECT_EQ(dst[0], 0xEE);
}

}  // namespace
