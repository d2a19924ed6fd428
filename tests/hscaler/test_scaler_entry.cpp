// The scaler's entry point: query sizes, argument rejection and the placement
// of work memory between the caller's buffer and the heap.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hscaler/zeb_scaler.h"
#include "support/aligned_bytes.h"
#include "support/guarded_buffer.h"
#include "utils/aligned_heap.h"

namespace {

// Null planes with zero pitches and no work buffer make the call a query, so the result is either
// a byte count or a res_ code. Both come back through the same int.
int query(int in_w, int in_h, int out_w, int out_h, const float* scales, int opts) {
  return zebScalerDirect(in_w, in_h, nullptr, 0, out_w, out_h, nullptr, 0, scales, opts, nullptr,
                         0);
}

TEST(ScalerEntry, QueryReturnsThePlannedBytes) {
  // The sizes grow with the output width but not with its height.
  EXPECT_EQ(query(640, 480, 640, 480, nullptr, 0), 512 + 4 * 640);
  EXPECT_EQ(query(1280, 720, 1920, 1080, nullptr, 0), 4480 + 4 * 1920);
  EXPECT_EQ(query(1280, 720, 1920, 1080, nullptr, opts_CUBIC), 10240 + 10 * 1920);
  EXPECT_EQ(query(1920, 1080, 640, 360, nullptr, opts_COMPLIANT), 5632 + 5 * 1024);
  // Vertical unity tolerates a drift below 1/32 row over the height.
  const float nearly_one[4] = {0.0f, 0.998f, 0.0f, 0.0f};
  // The 15 steps between 16 rows drift 15 * 0.002 = 0.030 rows, just under 1/32 = 0.03125. With 17
  // rows the 16 steps drift 0.032, so the axis is no longer unity and the size rises from 3072 to
  // 3712.
  EXPECT_EQ(query(640, 16, 640, 16, nearly_one, 0), 512 + 4 * 640);
  EXPECT_EQ(query(640, 17, 640, 17, nearly_one, 0), 512 + 5 * 640);
}

TEST(ScalerEntry, RejectedGeometriesInQueryAndRealCalls) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Entries 0 and 1 are the horizontal and vertical scale, entries 2 and 3 the offsets in the same
  // order.
  const float nan_scale[4] = {nan, 1.0f, 0.0f, 0.0f};
  const float nan_offset[4] = {1.0f, 1.0f, 0.0f, nan};
  // 3.0e9 is finite but lies beyond the 2147483647 that a 32-bit int can hold.
  const float huge_offset[4] = {1.0f, 1.0f, 3.0e9f, 0.0f};
  struct bad_case {
    int in_w, in_h, out_w, out_h;
    const float* scales;
    int opts;
  } cases[] = {
      {3, 480, 640, 480, nullptr, 0},       {640, 480, 640, 70000, nullptr, 0},
      {640, 480, 640, 480, nan_scale, 0},   {640, 480, 640, 480, nan_offset, 0},
      {640, 480, 640, 480, huge_offset, 0}, {641, 480, 640, 480, nullptr, opts_XINTERLEAVE2},
  };
  lumora_test::aligned_bytes in(1024 * 1024, 1);
  for (const bad_case& c : cases) {
    EXPECT_EQ(query(c.in_w, c.in_h, c.out_w, c.out_h, c.scales, c.opts), res_BADSCALEPARM);
    // Eight rows are far fewer than the cases ask for. That is enough only because a rejected call
    // must return before it writes anything.
    lumora_test::guarded_plane out(8, 1024);
    EXPECT_EQ(zebScalerDirect(c.in_w, c.in_h, in.data(), 1024, c.out_w, c.out_h, out.data(), 1024,
                              c.scales, c.opts, nullptr, 0),
              res_BADSCALEPARM);
    // A width of 0 means no byte of a row may have changed, not even inside the image.
    EXPECT_TRUE(out.canaries_intact(0));
  }
  // A centred axis never reads its offset.
  EXPECT_EQ(query(640, 480, 640, 480, nan_offset, opts_CENTER), 512 + 4 * 640);
}

// Runs a 1:1 plane with crops given a work buffer, and reports how many heap
// blocks the call took.
size_t heap_blocks_for(void* work, unsigned int work_len, int opts = 0) {
  const int w = 600;
  const int h = 40;
  lumora_test::aligned_bytes in(static_cast<size_t>(640) * h, 3);
  lumora_test::aligned_bytes out(static_cast<size_t>(640) * h);
  // The horizontal offset of 2 makes this a crop rather than a straight copy, so the last two
  // output columns lie past the input's right edge.
  const float scales[4] = {1.0f, 1.0f, 2.0f, 1.0f};
  // The count is read after both planes exist, so the difference holds only what the scaler call
  // takes.
  const size_t before = aligned_heap_allocation_count();
  EXPECT_EQ(
      zebScalerDirect(w, h, in.data(), 640, w, h, out.data(), 640, scales, opts, work, work_len),
      res_OK);
  return aligned_heap_allocation_count() - before;
}

TEST(ScalerEntry, WorkMemoryPlacement) {
  const float scales[4] = {1.0f, 1.0f, 2.0f, 1.0f};
  const int need = query(600, 40, 600, 40, scales, 0);
  // A width of 600 is rounded up to 640, five vectors of 128 bytes, before it enters the size.
  ASSERT_EQ(need, 512 + 4 * 640);
  lumora_test::aligned_bytes work(static_cast<size_t>(need) + 256);
  EXPECT_EQ(heap_blocks_for(work.data(), static_cast<unsigned int>(need)), 0u);
  // From data() + 1 the next 128-byte boundary is 127 bytes on. Those bytes are lost from the
  // buffer, too little remains, and the call takes one heap block instead.
  EXPECT_EQ(heap_blocks_for(work.data() + 1, static_cast<unsigned int>(need)), 1u);
  // The extra 127 bytes pay for that alignment, so exactly the needed size remains.
  EXPECT_EQ(heap_blocks_for(work.data() + 1, static_cast<unsigned int>(need) + 127), 0u);
  EXPECT_EQ(heap_blocks_for(work.data(), 1023), 1u);
  EXPECT_EQ(heap_blocks_for(nullptr, 0), 1u);
}

TEST(ScalerEntry, VflipStoresTheFirstRowLast) {
  const int w = 256;
  const int h = 8;
  lumora_test::aligned_bytes in(static_cast<size_t>(w) * h);
  // At any column the eight rows differ by multiples of 16 up to 112, so a row stored in the wrong
  // place can't match even though the values wrap at 256.
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) in.data()[r * w + x] = static_cast<uint8_t>(r * 16 + x);
  lumora_test::guarded_plane out(h, w);
  ASSERT_EQ(
      zebScalerDirect(w, h, in.data(), w, w, h, out.data(), w, nullptr, opts_VFLIP, nullptr, 0),
      res_OK);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) ASSERT_EQ(out.row(h - 1 - r)[x], in.data()[r * w + x]);
  // The pitch equals the width here, so this checks the guard rows before and after the plane.
  EXPECT_TRUE(out.canaries_intact(w));
}

}  // namespace
