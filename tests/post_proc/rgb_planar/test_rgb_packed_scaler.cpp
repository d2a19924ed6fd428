// The frame scaler for RGB888 input against zebScalerStaged on the
// de-interleaved planes, with the input at odd addresses and strides and
// ending at an inaccessible page; and its refusals.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "post_proc/rgb_planar/rgb_packed_scaler.h"
#include "support/aligned_bytes.h"
#include "support/guard_pages.h"

namespace {

using namespace Lumora;
using lumora_test::aligned_bytes;

// Rounds up to a multiple of 128, so 96 becomes 128 and 640 stays 640.
int round128(int v) { return (v + 127) & ~127; }

// The lead moves the first input pixel by that many bytes, which gives odd addresses; extra_stride
// is row padding in pixels, not bytes. A width of 333 with 17 extra has a stride of 350 pixels, or
// 1050 bytes.
struct packed_job {
  int in_w, in_h, out_w, out_h;
  int lead, extra_stride;
  scaler_edge edge;
};

TEST(RgbPackedScaler, SameBytesAsTheStagedScalerOnThePlanes) {
  const packed_job jobs[] = {
      {640, 480, 224, 224, 1, 0, scaler_edge::compliant},
      {333, 201, 700, 405, 5, 17, scaler_edge::extend},    // zoom
      {96, 64, 96, 64, 0, 3, scaler_edge::compliant},      // 1:1
      {4000, 300, 224, 14, 2, 0, scaler_edge::extend},     // beyond 16x: two passes
      {1500, 1200, 60, 40, 3, 1, scaler_edge::compliant},  // beyond 16x on both axes
  };
  // The fixed seed gives the same input bytes on each run, so a failing job can be repeated.
  std::mt19937 rng(7);
  for (const packed_job& j : jobs) {
    SCOPED_TRACE(testing::Message()
                 << j.in_w << "x" << j.in_h << " -> " << j.out_w << "x" << j.out_h);
    const int stride = j.in_w + j.extra_stride;
    // The last row counts only its pixels, not its padding, so the block has no spare bytes after
    // the final sample. For 333x201 with a stride of 350 that is 200 * 1050 + 999 = 210999 bytes.
    const size_t bytes = size_t(j.in_h - 1) * 3 * stride + size_t(3) * j.in_w;
    lumora_test::guard_page_block block(1, static_cast<int>(bytes) + j.lead);
    uint8_t* packed = block.data() + j.lead;
    const int pitch = round128(j.in_w);
    aligned_bytes planes(size_t(3) * pitch * j.in_h);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < j.in_h; ++y)
        for (int x = 0; x < j.in_w; ++x) {
          // One random value goes to both layouts, which makes the planes an exact de-interleaved
          // copy of the packed input. In the first job, channel 1 of pixel (3, 2) is packed byte 3
          // * (2 * 640 + 3) + 1 = 3850.
          const auto v = static_cast<uint8_t>(rng());
          packed[3 * (size_t(y) * stride + x) + k] = v;
          planes.data()[(size_t(k) * j.in_h + y) * pitch + x] = v;
        }

    // At least 128 padding bytes follow each row: 224 pixels get a stride of 384. Both outputs
    // start as 0x33, so the final comparison covers the padding as well as the pixels.
    const int out_stride = round128(j.out_w) + 128;
    const size_t out_plane = size_t(out_stride) * j.out_h;
    aligned_bytes expected(3 * out_plane, 0x33);
    aligned_bytes got(3 * out_plane, 0x33);
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(zebScalerStaged(j.in_w, j.in_h, planes.data() + size_t(k) * pitch * j.in_h, pitch,
                                j.out_w, j.out_h, expected.data() + k * out_plane, out_stride,
                                nullptr, scaler_edge_options(j.edge), nullptr, 0),
                res_OK);

    size_t scratch_size = 0;
    size_t alignment = 0;
    ASSERT_EQ(rgb_packed_scaler_get_scratch_params(j.in_w, j.in_h, j.out_w, j.out_h, scratch_size,
                                                   alignment, j.edge),
              0);
    EXPECT_EQ(alignment, 128u);
    // The 1500x1200 job has 5400000 input bytes, so scratch that held a whole de-interleaved frame
    // would break this 4 MiB bound.
    EXPECT_LT(scratch_size, size_t{4} << 20);
    // The buffer gets exactly the reported size, which must therefore be enough for the call below
    // with the same edge.
    aligned_bytes scratch(scratch_size);
    const frame_params_t in{{uint32_t(j.in_w), uint32_t(j.in_h)},
                            uint32_t(stride),
                            uint32_t(j.in_h),
                            LUMORA_FORMAT_RGB888};
    const frame_params_t out{{uint32_t(j.out_w), uint32_t(j.out_h)},
                             uint32_t(out_stride),
                             uint32_t(j.out_h),
                             LUMORA_FORMAT_RGB8_PLANAR};
    RgbPlanarPtrs out_ptrs(got.data(), out);
    ASSERT_EQ(rgb_packed_scaler(in, out, packed, out_ptrs, scratch.data(), scratch_size, j.edge),
              0);
    EXPECT_TRUE(std::equal(got.data(), got.data() + 3 * out_plane, expected.data()));
  }
}

TEST(RgbPackedScaler, RefusesBadParametersAndWritesNothing) {
  std::vector<uint8_t> packed(3 * 64 * 64, 9);
  aligned_bytes out_bytes(3 * 128 * 32 + 128, 0x33);
  aligned_bytes scratch(1 << 20);
  const frame_params_t in{{64, 64}, 64, 64, LUMORA_FORMAT_RGB888};
  const frame_params_t out{{32, 32}, 128, 32, LUMORA_FORMAT_RGB8_PLANAR};
  struct bad {
    const char* what;
    frame_params_t in, out;
    size_t out_offset, scratch_offset, scratch_size;
    int code;
  };
  frame_params_t planar_in = in;
  planar_in.format = LUMORA_FORMAT_RGB8_PLANAR;
  frame_params_t short_stride = in;
  short_stride.stride = 63;
  frame_params_t huge_stride = in;
  // At three bytes per pixel this is 3221225472 bytes, above the int maximum of 2147483647.
  huge_stride.stride = 0x40000000;
  frame_params_t odd_out = out;
  odd_out.stride = 100;
  frame_params_t tiny_out = out;
  tiny_out.res = {3, 32};
  // Each case breaks one condition of an otherwise valid call. The misaligned scratch claims only
  // half the buffer, so offset plus size stays inside it.
  const bad cases[] = {
      {"planar input", planar_in, out, 0, 0, 1 << 20, 2},
      {"stride below the width", short_stride, out, 0, 0, 1 << 20, 3},
      {"stride bytes beyond int", huge_stride, out, 0, 0, 1 << 20, 3},
      {"output stride not whole vectors", in, odd_out, 0, 0, 1 << 20, 4},
      {"output plane misaligned", in, out, 64, 0, 1 << 20, 6},
      {"scratch misaligned", in, out, 0, 8, 1 << 19, 7},
      {"scratch too small", in, out, 0, 0, 1000, 9},
      {"size below 4", in, tiny_out, 0, 0, 1 << 20, 9},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.what);
    RgbPlanarPtrs ptrs(out_bytes.data() + c.out_offset, c.out);
    EXPECT_EQ(rgb_packed_scaler(c.in, c.out, packed.data(), ptrs, scratch.data() + c.scratch_offset,
                                c.scratch_size, scaler_edge::compliant),
              c.code);
    for (size_t i = 0; i < out_bytes.size(); ++i) ASSERT_EQ(out_bytes.data()[i], 0x33);
  }
}

}  // namespace
