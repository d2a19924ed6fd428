// The piece-wise kernels read each row only up to its width rounded up to
// 128: input rows end at an inaccessible page right there.

#include <gtest/gtest.h>

#include "post_proc/gamma_correction.h"
#include "post_proc/plane_test_utils.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/white_balance.h"
#include "support/guard_pages.h"

using namespace Lumora;
using lumora_test::guard_page_plane;
using lumora_test::guarded_plane;

namespace {

constexpr int WIDTH = 200, ROWS = 3;  // rows of 256 readable bytes

void fill(guard_page_plane& p, int row_bytes) {
  for (int y = 0; y < p.rows(); ++y)
    for (int x = 0; x < row_bytes; ++x) p.row(y)[x] = lumora_test::pattern_byte(x, y, 40);
}

TEST(ReadFootprint, WhiteBalanceAndGammaStopAtTheRoundedWidth) {
  guard_page_plane in(ROWS, WIDTH);
  fill(in, 256);
  const int pitch = static_cast<int>(in.pitch());
  guarded_plane out(ROWS, 256);
  EXPECT_EQ(white_balance(WIDTH, ROWS, pitch, 256, {1, 2, 200, 7}, in.data(), out.data()), 0);
  gamma_correction_params_t g;
  for (int i = 0; i < 256; ++i) g.lut[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(gamma_correction(WIDTH, ROWS, pitch, 256, g, in.data(), out.data()), 0);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(out.row(ROWS - 1)[x], g.lut[in.row(ROWS - 1)[x]]);
}

TEST(ReadFootprint, RgbPackReadsOneGroupPerPlaneRow) {
  guard_page_plane in(3 * ROWS, WIDTH);  // planes R, G, B one after the other
  fill(in, 256);
  const frame_params_t planes{{WIDTH, ROWS}, in.pitch(), ROWS, LUMORA_FORMAT_RGB8_PLANAR};
  guarded_plane out(ROWS, 768);
  ASSERT_EQ(rgb_planar_to_rgb_packed(WIDTH, ROWS, static_cast<int>(in.pitch()), 768,
                                     RgbPlanarPtrs(in.data(), planes), out.data()),
            0);
  for (int q = 0; q < 256; ++q)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out.row(1)[3 * q + c], in.row(c * ROWS + 1)[q]);
}

}  // namespace
