/*
 * Checks the frame scaler's contract around its scratch buffer. The first tests compare the
 * reported size with the scaler library's own answer and make sure refused geometries write no
 * outputs. The fixture then asks for the size of an unscaled 200 x 64 frame and runs that frame
 * with exact, short, misaligned and null scratch, using guarded planes to show that a refused run
 * leaves the output untouched.
 */
#include <gtest/gtest.h>

#include "hscaler/zeb_scaler.h"
#include "post_proc/frame_scaler.h"
#include "post_proc/plane_test_utils.h"

using namespace Lumora;
using lumora_test::guarded_plane;

namespace {

TEST(FrameScalerScratch, ReportsTheScalerQueryWithAlignment128) {
  const std::pair<int, int> geometries[][2] = {
      {{640, 480}, {640, 480}}, {{1920, 1080}, {640, 360}}, {{1280, 720}, {1920, 1080}}};
  for (const auto& g : geometries) {
    size_t size = 0, alignment = 0;
    ASSERT_EQ(frame_scaler_get_scratch_params(g[0].first, g[0].second, g[1].first, g[1].second,
                                              2048, 2048, size, alignment),
              0);
    // With null planes and a null, zero-length scratch, the scaler only returns the number of
    // scratch bytes it needs.
    EXPECT_EQ(size, static_cast<size_t>(zebScalerDirect(g[0].first, g[0].second, nullptr, 2048,
                                                        g[1].first, g[1].second, nullptr, 2048,
                                                        nullptr, opts_COMPLIANT, nullptr, 0)));
    EXPECT_EQ(alignment, 128u);
  }
  size_t size = 0, alignment = 0;
  ASSERT_EQ(frame_scaler_get_scratch_params(640, 480, 640, 480, 640, 640, size, alignment), 0);
  // A fixed number, since the loop above would still pass if the query and the helper changed
  // together.
  EXPECT_EQ(size, 3072u);
}

TEST(FrameScalerScratch, RefusedSizesLeaveTheOutputsAlone) {
  // Arbitrary marker values that a refused call must not overwrite.
  size_t size = 11, alignment = 13;
  EXPECT_EQ(frame_scaler_get_scratch_params(3, 480, 640, 480, 128, 640, size, alignment), 1);
  EXPECT_EQ(frame_scaler_get_scratch_params(640, 480, 640, 70000, 640, 640, size, alignment), 1);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(alignment, 13u);
}

class FrameScalerRun : public testing::Test {
 protected:
  static constexpr int W = 200, H = 64, STRIDE = 256;
  FrameScalerRun() : in(H, STRIDE), out(H, STRIDE), scratch(1, 8192) {
    lumora_test::fill_pattern(in, W, 9);
    size_t alignment = 0;
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_EQ(frame_scaler_get_scratch_params(W, H, W, H, STRIDE, STRIDE, need, alignment), 0);
  }
  int run(uint8_t* s, size_t len) {
    return frame_scaler(W, H, W, H, STRIDE, STRIDE, in.data(), out.data(), s, len);
  }
  guarded_plane in, out, scratch;
  size_t need = 0;
};

TEST_F(FrameScalerRun, ExactScratchRunsOneByteLessIsRefused) {
  ASSERT_LE(need, 8192u);
  // One byte short gives 9, and the zero width passed below makes the canary check cover whole
  // rows.
  EXPECT_EQ(run(scratch.data(), need - 1), 9);
  EXPECT_TRUE(out.canaries_intact(0));
  ASSERT_EQ(run(scratch.data(), need), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(out.row(y)[x], in.row(y)[x]);
}

TEST_F(FrameScalerRun, NullScratchCountsAsAlignedButMisalignedIsRefused) {
  // The length is generous, so only the address can cause the refusal, which has its own code, 7.
  EXPECT_EQ(run(scratch.data() + 1, need + 128), 7);
  EXPECT_TRUE(out.canaries_intact(0));
  EXPECT_EQ(run(nullptr, need), 0);
  // The length is still checked when the pointer is null.
  EXPECT_EQ(run(nullptr, 0), 9);
}

TEST_F(FrameScalerRun, SizesOutsideTheLimitsGiveNine) {
  // The width of 3 that the size query refuses with 1 gives 9 here.
  EXPECT_EQ(frame_scaler(3, H, W, H, STRIDE, STRIDE, in.data(), out.data(), scratch.data(), 8192),
            9);
  EXPECT_TRUE(out.canaries_intact(0));
}

}  // namespace
