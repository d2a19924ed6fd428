/*
 * Pins down how an aligned buffer reports success and failure. A resize that works returns 0 and
 * changes view, size and alignment together, while a refused one returns 1 and changes none of
 * them. Moves hand the storage itself over, which the tests see by comparing raw pointers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "utils/aligned_buffer.h"

namespace {

using Buffer = AlignedBuffer<unsigned char>;

TEST(AlignedBuffer, ResizeGivesAnAlignedViewOfTheRequestedSize) {
  Buffer b;
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(b.size(), 0u);
  for (uintptr_t alignment : {uintptr_t{1}, uintptr_t{2}, uintptr_t{128}, uintptr_t{4096}}) {
    ASSERT_EQ(b.resize(1000, alignment), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % alignment, 0u);
    EXPECT_EQ(b.size(), 1000u);
    EXPECT_EQ(b.alignment(), alignment);
    b.get()[0] = 1;
    b.get()[999] = 2;  // the whole view is usable (checked under the sanitizers)
  }
}

TEST(AlignedBuffer, BadAlignmentOrOverflowingSizeLeavesTheBufferAsItWas) {
  Buffer b;
  ASSERT_EQ(b.resize(64, 128), 0);
  unsigned char* const view = b.get();
  const size_t huge = std::numeric_limits<size_t>::max();
  // 3 and 96 are not powers of two. huge - 127 plus 128, and huge - 63 plus 64, are one past the
  // maximum and wrap to 0.
  const std::pair<size_t, uintptr_t> refused[] = {{64, 0},     {64, 3},           {64, 96},
                                                  {huge, 128}, {huge - 127, 128}, {huge - 63, 64}};
  for (auto [size, alignment] : refused) {
    EXPECT_EQ(b.resize(size, alignment), 1) << size << " " << alignment;
    EXPECT_EQ(b.get(), view);
    EXPECT_EQ(b.size(), 64u);
    EXPECT_EQ(b.alignment(), 128u);
  }
}

TEST(AlignedBuffer, ClearAndMoveTransferOwnership) {
  Buffer a;
  ASSERT_EQ(a.resize(256, 128), 0);
  unsigned char* const view = a.get();
  Buffer b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), view);
  Buffer c;
  ASSERT_EQ(c.resize(16, 16), 0);
  // c already holds 16 bytes, so this assignment has to replace storage, not just fill an empty
  // buffer.
  c = std::move(b);
  EXPECT_EQ(c.get(), view);
  EXPECT_EQ(c.size(), 256u);
  c.clear();
  EXPECT_EQ(c.get(), nullptr);
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.alignment(), 0u);
  c.clear();
}

}  // namespace
