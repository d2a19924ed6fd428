#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "post_proc/frame_transforms.h"
#include "post_proc/plane_test_utils.h"
#include "support/guard_pages.h"
#include "support/kernel_sets.h"

using namespace Lumora;
using lumora_test::fill_pattern;
using lumora_test::guard_page_block;
using lumora_test::guard_page_plane;
using lumora_test::guarded_plane;
using lumora_test::pattern_byte;
using lumora_test::rotated_source;
using lumora_test::round_up_128;

namespace {

// An input plane whose rows end at an inaccessible page right after the
// width rounded up to 128, filled with the pattern over that whole span.
struct read_guarded_input {
  read_guarded_input(int rows, int width) : plane(rows, width) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < round_up_128(width); ++x) plane.row(y)[x] = pattern_byte(x, y, 1);
  }
  uint8_t at(int x, int y) const { return pattern_byte(x, y, 1); }
  guard_page_plane plane;
};

TEST(FlipHorizontally, MirrorsEachRowOverItsRoundedWidth) {
  for (int width : {100, 128, 300, 384}) {
    SCOPED_TRACE(width);
    const int ruw = round_up_128(width);
    const int height = 3;
    read_guarded_input in(height, width);
    guarded_plane out(height, ruw + 128);
    ASSERT_EQ(flip_horizontally(width, height, in.plane.pitch(), out.pitch(), in.plane.data(),
                                out.data()),
              0);
    for (int y = 0; y < height; ++y)
      for (int j = 0; j < ruw; ++j) ASSERT_EQ(out.row(y)[j], in.at(ruw - 1 - j, y)) << j;
    EXPECT_TRUE(out.canaries_intact(ruw));
  }
}

TEST(FlipHorizontally, WidthHundredPutsMirroredPaddingFirst) {
  guarded_plane p(1, 128);
  for (int x = 0; x < 128; ++x) p.row(0)[x] = static_cast<uint8_t>(x);
  ASSERT_EQ(flip_horizontally(100, 1, 128, 128, p.data(), p.data()), 0);
  for (int j = 0; j < 28; ++j) EXPECT_EQ(p.row(0)[j], 127 - j);    // padding bytes 127..100
  for (int j = 28; j < 128; ++j) EXPECT_EQ(p.row(0)[j], 127 - j);  // visible bytes 99..0
}

TEST(FlipVertically, ReversesRowOrderAndCopiesTheMiddleRow) {
  for (int height : {1, 5, 6}) {
    SCOPED_TRACE(height);
    const int width = 200;
    const int ruw = round_up_128(width);
    read_guarded_input in(height, width);
    guarded_plane out(height, ruw);
    ASSERT_EQ(
        flip_vertically(width, height, in.plane.pitch(), out.pitch(), in.plane.data(), out.data()),
        0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < ruw; ++x) ASSERT_EQ(out.row(y)[x], in.at(x, height - 1 - y));
    EXPECT_TRUE(out.canaries_intact(ruw));
  }
}

TEST(Flips, InPlaceMatchesOutOfPlace) {
  const int width = 300, height = 7, stride = 384;
  using flip_fn = int (*)(int, int, int, int, uint8_t*, uint8_t*);
  for (flip_fn flip : {&flip_horizontally, &flip_vertically}) {
    guarded_plane src(height, stride), out(height, stride), inplace(height, stride);
    fill_pattern(src, stride, 3);
    fill_pattern(inplace, stride, 3);
    ASSERT_EQ(flip(width, height, stride, stride, src.data(), out.data()), 0);
    ASSERT_EQ(flip(width, height, stride, stride, inplace.data(), inplace.data()), 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < stride; ++x) ASSERT_EQ(inplace.row(y)[x], out.row(y)[x]);
  }
}

TEST(Transpose, SwapsRowsAndColumnsOverTheRoundedBlock) {
  for (auto [width, height] : {std::pair{128, 128}, {100, 50}, {200, 130}, {1, 1}, {384, 256}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const int wr = round_up_128(width), hr = round_up_128(height);
    read_guarded_input in(hr, width);
    guarded_plane out(wr, hr);
    ASSERT_EQ(transpose(width, height, in.plane.pitch(), out.pitch(), in.plane.data(), out.data()),
              0);
    for (int y = 0; y < wr; ++y)
      for (int x = 0; x < hr; ++x) ASSERT_EQ(out.row(y)[x], in.at(y, x)) << x << "," << y;
    EXPECT_TRUE(out.canaries_intact(hr));
  }
}

TEST(Transpose, TwiceGivesBackTheInput) {
  guarded_plane in(128, 128), once(128, 128), twice(128, 128);
  fill_pattern(in, 128, 4);
  ASSERT_EQ(transpose(128, 128, 128, 128, in.data(), once.data()), 0);
  ASSERT_EQ(transpose(128, 128, 128, 128, once.data(), twice.data()), 0);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(twice.row(y)[x], in.row(y)[x]);
}

TEST(Rotate, VisiblePixelsFollowTheClockwiseGeometry) {
  const Rotate dirs[] = {Rotate::NONE, Rotate::CW_90, Rotate::CW_180, Rotate::CW_270};
  for (auto [width, height] : {std::pair{50, 100}, {200, 130}, {1, 1}, {300, 257}, {160, 33}}) {
    for (Rotate r : dirs) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " dir " << static_cast<int>(r));
      const bool turned = r == Rotate::CW_90 || r == Rotate::CW_270;
      const int out_w = turned ? height : width, out_h = turned ? width : height;
      const int out_stride = round_up_128(out_w);
      const int out_rows = turned ? round_up_128(out_h) : out_h;
      read_guarded_input in(turned ? round_up_128(height) : height, width);
      guarded_plane out(out_rows, out_stride);
      int out_offset = -1;
      ASSERT_EQ(rotate(width, height, in.plane.pitch(), out_stride, out_offset, r, in.plane.data(),
                       out.data()),
                0);
      const int expected_offset =
          (r == Rotate::CW_90 || r == Rotate::CW_180) ? out_stride - out_w : 0;
      EXPECT_EQ(out_offset, expected_offset);
      for (int y = 0; y < out_h; ++y)
        for (int x = 0; x < out_w; ++x) {
          const auto [sx, sy] = rotated_source(r, x, y, width, height);
          ASSERT_EQ(out.row(y)[out_offset + x], in.at(sx, sy)) << x << "," << y;
        }
      EXPECT_TRUE(out.canaries_intact(r == Rotate::NONE ? out_w : out_stride));
    }
  }
}

// The quarter turns equal a transpose followed by the in-place flip of the
// first `width` transposed rows, padding rows and bytes included. Widths
// that end inside a group of 16 transposed rows, on a group border (16, 160)
// and on a vector border (512), over one to four vectors of height.
TEST(Rotate, QuarterTurnsEqualTransposeThenFlipOverTheWholeFootprint) {
  for (auto [width, height] : {std::pair{50, 100},
                               {300, 257},
                               {130, 20},
                               {16, 1},
                               {160, 33},
                               {512, 129},
                               {1, 384},
                               {77, 500}}) {
    const int wr = round_up_128(width), hr = round_up_128(height);
    read_guarded_input in(hr, width);
    for (Rotate r : {Rotate::CW_90, Rotate::CW_270}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " dir " << static_cast<int>(r));
      guarded_plane rotated(wr, hr), reference(wr, hr);
      int off = 0;
      ASSERT_EQ(
          rotate(width, height, in.plane.pitch(), hr, off, r, in.plane.data(), rotated.data()), 0);
      ASSERT_EQ(transpose(width, height, in.plane.pitch(), hr, in.plane.data(), reference.data()),
                0);
      const auto flip = r == Rotate::CW_90 ? &flip_horizontally : &flip_vertically;
      ASSERT_EQ(flip(height, width, hr, hr, reference.data(), reference.data()), 0);
      for (int y = 0; y < wr; ++y)
        for (int x = 0; x < hr; ++x)
          ASSERT_EQ(rotated.row(y)[x], reference.row(y)[x]) << x << "," << y;
    }
  }
}

// Strides that are multiples of 512 to 4096 bytes (which the transposes
// may move through staging buffers) beside ones that are not, with widths and
// heights that end inside a tile, on both kernel sets. The whole footprint
// follows a per-sample formula: transposed row y, byte x is input row x,
// byte y; CW_90 mirrors the first `width` of those rows over the rounded
// height, CW_270 reverses their order. Nothing else in the output changes.
TEST(Transpose, AliasingStridesKeepBytesAndFootprint) {
  struct stride_case_t {
    int width, height, in_stride, out_stride;
  };
  const stride_case_t cases[] = {
      {1000, 300, 1024, 512}, {77, 200, 512, 4096}, {130, 513, 2048, 640},  {250, 129, 384, 1024},
      {200, 130, 256, 256},   {33, 1, 4096, 128},   {500, 700, 1536, 2048}, {129, 40, 640, 384}};
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    for (const auto& c : cases) {
      const int wr = round_up_128(c.width), hr = round_up_128(c.height);
      guarded_plane in(hr, c.in_stride);
      for (int y = 0; y < hr; ++y)
        for (int x = 0; x < wr; ++x) in.row(y)[x] = pattern_byte(x, y, 9);
      for (Rotate r : {Rotate::NONE, Rotate::CW_90, Rotate::CW_270}) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " strides " << c.in_stride << "/"
                     << c.out_stride << " dir " << static_cast<int>(r) << " " << set);
        guarded_plane out(wr, c.out_stride);
        int off = 0;
        const int res = r == Rotate::NONE ? transpose(c.width, c.height, c.in_stride, c.out_stride,
                                                      in.data(), out.data())
                                          : rotate(c.width, c.height, c.in_stride, c.out_stride,
                                                   off, r, in.data(), out.data());
        ASSERT_EQ(res, 0);
        for (int y = 0; y < wr; ++y)
          for (int x = 0; x < hr; ++x) {
            const bool turned = y < c.width;
            const int sx = r == Rotate::CW_270 && turned ? c.width - 1 - y : y;
            const int sy = r == Rotate::CW_90 && turned ? hr - 1 - x : x;
            ASSERT_EQ(out.row(y)[x], pattern_byte(sx, sy, 9)) << x << "," << y;
          }
        EXPECT_TRUE(out.canaries_intact(hr));
      }
    }
  }
}

// Guard-page rows have page-multiple strides: every transpose there takes
// the staged path for its input, which must stop at the rounded width and
// height as well (an output stride of 4096 may stage the output too).
TEST(Transpose, StagedInputStopsAtTheRoundedBlock) {
  for (auto [width, height] : {std::pair{300, 257}, {77, 40}}) {
    const int wr = round_up_128(width), hr = round_up_128(height);
    read_guarded_input in(hr, width);
    for (const int out_stride : {hr, 4096}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " out stride " << out_stride);
      guarded_plane out(wr, out_stride);
      ASSERT_EQ(transpose(width, height, in.plane.pitch(), out_stride, in.plane.data(), out.data()),
                0);
      for (int y = 0; y < wr; ++y)
        for (int x = 0; x < hr; ++x) ASSERT_EQ(out.row(y)[x], in.at(y, x)) << x << "," << y;
      EXPECT_TRUE(out.canaries_intact(hr));
    }
  }
}

// The plain walk (strides that are not multiples of 512) in a block that ends
// at an inaccessible page: reading below the rounded height or past the last
// row's rounded width faults; the rows keep the expected bytes.
TEST(Transpose, PlainWalkStopsAtTheRoundedBlock) {
  for (auto [width, height] : {std::pair{300, 257}, {77, 40}, {130, 129}}) {
    const int wr = round_up_128(width), hr = round_up_128(height);
    lumora_test::guard_page_block in(hr, wr);
    for (int y = 0; y < hr; ++y)
      for (int x = 0; x < wr; ++x) in.row(y)[x] = pattern_byte(x, y, 1);
    for (Rotate r : {Rotate::NONE, Rotate::CW_90, Rotate::CW_270}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " dir " << static_cast<int>(r));
      guarded_plane out(wr, hr);
      int off = 0;
      const int res = r == Rotate::NONE
                          ? transpose(width, height, wr, hr, in.data(), out.data())
                          : rotate(width, height, wr, hr, off, r, in.data(), out.data());
      ASSERT_EQ(res, 0);
      for (int y = 0; y < wr; ++y)
        for (int x = 0; x < hr; ++x) {
          const bool turned = y < width;
          const int sx = r == Rotate::CW_270 && turned ? width - 1 - y : y;
          const int sy = r == Rotate::CW_90 && turned ? hr - 1 - x : x;
          ASSERT_EQ(out.row(y)[x], pattern_byte(sx, sy, 1)) << x << "," << y;
        }
      EXPECT_TRUE(out.canaries_intact(hr));
    }
  }
}

TEST(Rotate, WorkedExamplesOfTheOffsets) {
  guarded_plane in(128, 128), out(128, 128);
  fill_pattern(in, 128, 5);
  int off = -1;
  ASSERT_EQ(rotate(50, 100, 128, 128, off, Rotate::CW_90, in.data(), out.data()), 0);
  EXPECT_EQ(off, 28);
  EXPECT_EQ(out.row(0)[28], in.row(99)[0]);
  ASSERT_EQ(rotate(50, 100, 128, 128, off, Rotate::CW_270, in.data(), out.data()), 0);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(out.row(0)[0], in.row(0)[49]);
  guarded_plane wide_in(2, 256), wide_out(2, 256);
  ASSERT_EQ(rotate(200, 2, 256, 256, off, Rotate::CW_180, wide_in.data(), wide_out.data()), 0);
  EXPECT_EQ(off, 56);
}

TEST(Rotate, UnknownDirectionsWriteNothing) {
  for (Rotate r : {Rotate::MAX, static_cast<Rotate>(-1)}) {
    guarded_plane in(4, 128), out(4, 128);
    int off = 77;
    EXPECT_EQ(rotate(100, 4, 128, 128, off, r, in.data(), out.data()), 0);
    EXPECT_EQ(off, 0);
    EXPECT_TRUE(out.canaries_intact(0));
  }
}

TEST(Copy, CopiesTheRectangleAndChecksWidthAgainstStrides) {
  guarded_plane in(3, 256), out(3, 256);
  fill_pattern(in, 256, 6);
  EXPECT_EQ(copy(257, 3, 256, 256, in.data(), out.data()), 1);
  EXPECT_EQ(copy(200, 3, 256, 199, in.data(), out.data()), 2);
  EXPECT_TRUE(out.canaries_intact(0));
  ASSERT_EQ(copy(256, 3, 256, 256, in.data(), out.data()), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(out.row(y)[x], in.row(y)[x]);
  // Any alignment and stride: a 5 x 2 copy between odd addresses.
  guarded_plane small(2, 128);
  ASSERT_EQ(copy(5, 2, 7, 9, in.data() + 1, small.data() + 3), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(small.data()[3 + 9 * y + x], in.data()[1 + 7 * y + x]);
}

// Rows that lie back to back on both sides are copied as one block (a string
// move, or from 16 MiB on streaming stores), other rows one by one. On every
// kernel set exactly the rows' bytes are read (the last row ends at an
// inaccessible page) and written (canaries around and between the rows).
TEST(Copy, BlocksAndRowsStayInsideTheirBytesOnEverySet) {
  struct copy_case {
    int w, h, in_stride, out_stride, out_offset;
  };
  const copy_case cases[] = {
      {1000, 37, 1000, 1000, 0},    // one block
      {1920, 64, 1920, 1920, 5},    // one block at an odd address
      {1000, 37, 1152, 1100, 3},    // short rows
      {3000, 20, 3072, 3100, 1},    // long rows
      {4099, 4100, 4099, 4099, 3},  // one streamed block, partial lines at both ends
      {4100, 4096, 4224, 4160, 7},  // streamed rows
  };
  constexpr size_t FENCE = 256;
  for (const copy_case& c : cases) {
    const size_t in_bytes = size_t{static_cast<unsigned>(c.in_stride)} * c.h;
    const size_t out_bytes = size_t{static_cast<unsigned>(c.out_stride)} * c.h;
    guard_page_block in(c.h, c.in_stride);
    for (size_t i = 0; i < in_bytes; ++i) in.data()[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    // The last row ends where the block does.
    const size_t src_at = static_cast<size_t>(c.in_stride - c.w);
    for (const std::string& set : lumora_test::runnable_kernel_sets()) {
      SCOPED_TRACE(testing::Message() << set << " " << c.w << "x" << c.h << " strides "
                                      << c.in_stride << "," << c.out_stride);
      const lumora_test::kernel_set_scope scope(set);
      std::vector<uint8_t> out(2 * FENCE + c.out_offset + out_bytes, lumora_test::CANARY);
      uint8_t* dst = out.data() + FENCE + c.out_offset;
      ASSERT_EQ(copy(c.w, c.h, c.in_stride, c.out_stride, in.data() + src_at, dst), 0);
      for (size_t i = 0; i < out.size(); ++i) {
        const auto at = static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(FENCE + c.out_offset);
        const bool inside =
            at >= 0 && static_cast<size_t>(at) < out_bytes && at % c.out_stride < c.w;
        const size_t row = inside ? static_cast<size_t>(at / c.out_stride) : 0;
        const uint8_t want = inside ? in.data()[src_at + row * c.in_stride + at % c.out_stride]
                                    : lumora_test::CANARY;
        ASSERT_EQ(out[i], want) << "output byte " << at;
      }
    }
  }
}

TEST(FrameTransformHelpers, DegreesMapWithoutReduction) {
  const std::pair<int, Rotate> cases[] = {
      {0, Rotate::NONE},     {44, Rotate::NONE},    {45, Rotate::CW_90},   {134, Rotate::CW_90},
      {135, Rotate::CW_180}, {224, Rotate::CW_180}, {225, Rotate::CW_270}, {314, Rotate::CW_270},
      {315, Rotate::NONE},   {360, Rotate::NONE},   {450, Rotate::NONE},   {-90, Rotate::NONE}};
  for (auto [deg, dir] : cases) EXPECT_EQ(degrees_to_rotate_direction(deg), dir) << deg;
}

TEST(FrameTransformHelpers, TransposeAndRotateDescriptions) {
  const frame_params_t p{{100, 50}, 128, 256, LUMORA_FORMAT_RGB888};
  const frame_params_t t = transpose_frame_params(p);
  EXPECT_EQ(t.res.width, 50u);
  EXPECT_EQ(t.res.height, 100u);
  EXPECT_EQ(t.stride, 256u);
  EXPECT_EQ(t.num_scanlines, 128u);
  EXPECT_EQ(t.format, LUMORA_FORMAT_RGB888);
  for (Rotate r : {Rotate::CW_90, Rotate::CW_270})
    EXPECT_EQ(rotate_frame_params(r, p).stride, 256u);
  for (Rotate r : {Rotate::NONE, Rotate::CW_180, Rotate::MAX})
    EXPECT_EQ(rotate_frame_params(r, p).stride, 128u);
}

}  // namespace
