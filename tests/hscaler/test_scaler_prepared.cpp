// Scalings built once and run on plane after plane: every run must give
// every byte (inside and beyond the rows) and the code of the one-call
// entry on the same arguments, whichever planes ran before it, on every
// kernel set this processor runs.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_bands.h"
#include "hscaler/zeb_scaler_parallel_banded.h"
#include "hscaler/zeb_scaler_prepared.h"
#include "support/aligned_bytes.h"
#include "support/kernel_sets.h"
#include "utils/threading/threadpool.h"

namespace {

using lumora_test::aligned_bytes;

// Whole 128-byte vectors: a width of 290 gives 384.
int pitch_of(int w) {
  return static_cast<int>(zeb_scaler::round_up_to_mulNVEC(static_cast<unsigned>(w)));
}

// Here explicit_scales, not the values, decides whether the scales are passed, so a job without it
// hands the scaler a null pointer.
struct job {
  int in_w, in_h, out_w, out_h;
  float scales[4];
  bool explicit_scales;
  int opts;
};

// Every mode of both axes: unity with crops, bilinear and cubic zooms,
// shrinks with and without a pre-shrink, two channels, flipped, rows outside.
const job JOBS[] = {
    {640, 48, 640, 48, {}, false, opts_COMPLIANT},
    {300, 40, 290, 40, {1.0f, 1.0f, 5.0f, 0.0f}, true, opts_EXTEND},
    {320, 90, 700, 211, {}, false, opts_CUBIC | opts_EXTEND | opts_VFLIP},
    {96, 80, 160, 120, {}, false, opts_COMPLIANT | opts_PAD_80},
    {64, 64, 32, 32, {}, false, opts_COMPLIANT | opts_EXTEND},
    {2400, 200, 150, 23, {}, false, opts_EXTEND},
    {640, 240, 320, 120, {}, false, opts_420CHROMA | opts_XINTERLEAVE2 | opts_EXTEND},
    {300, 40, 200, 60, {0.7f, 0.9f, 5.0f, -30.0f}, true, opts_PAD_80 | opts_VFLIP},
};

// Several planes of one size, back to back in one block with no guard rows between them. Each row
// has at least 128 spare bytes after its width, so a whole-block comparison also catches stores
// past a row's end.
struct planes {
  int width, height, pitch;
  aligned_bytes bytes;
  // The size of bytes is computed from pitch, so pitch must stay declared first. Without random
  // the seed is unused and each byte keeps 0x5A, which makes untouched bytes equal in the expected
  // and the actual block.
  planes(int w, int h, int count, unsigned seed, bool random)
      : width(w), height(h), pitch(pitch_of(w) + 128), bytes(size_t(pitch) * h * count, 0x5A) {
    std::mt19937 rng(seed);
    if (random)
      for (size_t i = 0; i < bytes.size(); ++i) bytes.data()[i] = static_cast<uint8_t>(rng());
  }
  // For 640x48 the pitch is 768, so plane 1 starts 768 * 48 = 36864 bytes in.
  uint8_t* plane(int k) { return bytes.data() + size_t(k) * pitch * height; }
};

TEST(ScalerPrepared, EveryPlaneRunGivesTheBytesOfTheOneCallEntry) {
  constexpr int PLANES = 3;
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    // The scope is opened before plan and build, so the prepared scaling and the one-call entry
    // work on the same kernel set.
    const lumora_test::kernel_set_scope scope(set);
    ASSERT_TRUE(scope.ok()) << set;
    unsigned seed = 1;
    for (const job& j : JOBS) {
      SCOPED_TRACE(::testing::Message() << set << " " << j.in_w << "x" << j.in_h << " -> "
                                        << j.out_w << "x" << j.out_h << " opts " << j.opts);
      const float* scales = j.explicit_scales ? j.scales : nullptr;
      zeb_scaler::prepared_scaler prepared;
      // The order is plan, then build on memory of work_bytes(), then any number of runs.
      ASSERT_EQ(prepared.plan(j.in_w, j.in_h, j.out_w, j.out_h, scales, j.opts), res_OK);
      const int need = zebScalerDirect(j.in_w, j.in_h, nullptr, 0, j.out_w, j.out_h, nullptr, 0,
                                       scales, j.opts, nullptr, 0);
      // A refused query would be negative and turn into a huge unsigned value here, so it fails
      // this check as well.
      ASSERT_EQ(prepared.work_bytes(), static_cast<uint64_t>(need));
      // The runs take no work memory of their own, so this block is declared outside the frame
      // loop and outlives them all.
      aligned_bytes work(prepared.work_bytes());
      ASSERT_EQ(prepared.build(work.data()), res_OK);
      // Two frames of three planes, so each plane follows another's run.
      for (int frame = 0; frame < 2; ++frame) {
        // Each frame draws new contents, so results kept from an earlier plane would show as a
        // difference.
        planes in(j.in_w, j.in_h, PLANES, seed++, true);
        planes expected(j.out_w, j.out_h, PLANES, 0, false);
        planes got(j.out_w, j.out_h, PLANES, 0, false);
        for (int k = 0; k < PLANES; ++k) {
          ASSERT_EQ(zebScalerDirect(j.in_w, j.in_h, in.plane(k), unsigned(in.pitch), j.out_w,
                                    j.out_h, expected.plane(k), unsigned(expected.pitch), scales,
                                    j.opts, nullptr, 0),
                    res_OK);
          ASSERT_EQ(
              prepared.run(in.plane(k), unsigned(in.pitch), got.plane(k), unsigned(got.pitch)),
              res_OK);
        }
        // Compared only after all three planes have run, so a run that damaged a neighbouring
        // plane is noticed too.
        EXPECT_EQ(std::memcmp(expected.bytes.data(), got.bytes.data(), got.bytes.size()), 0)
            << "frame " << frame;
      }
    }
  }
}

TEST(ScalerPrepared, AnUnbuiltScalingRunsNothing) {
  zeb_scaler::prepared_scaler prepared;
  // Planning alone succeeds but leaves the scaling without memory, so the run below must be
  // refused.
  ASSERT_EQ(prepared.plan(64, 64, 32, 32, nullptr, opts_COMPLIANT), res_OK);
  // The fill of 0x77 is what the loop below looks for, to prove that the refused run stored
  // nothing.
  aligned_bytes in(128 * 64), out(128 * 32, 0x77);
  EXPECT_EQ(prepared.run(in.data(), 128, out.data(), 128), res_INTERNAL_ERR);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out.data()[i], 0x77);
  // An object that already holds a valid plan still refuses bad sizes, here an input width of 3.
  EXPECT_EQ(prepared.plan(3, 64, 32, 32, nullptr, opts_COMPLIANT), res_BADSCALEPARM);
}

// The band driver built once runs frame after frame from sources of their
// own, each to the bytes of zebScalerStaged on its planes, beyond 16x too;
// so do the bands of a parallel job, each band's job built once.
TEST(ScalerPrepared, ABandedJobRunsFrameAfterFrame) {
  // Points at the planes of one frame. The callback finds them through the context pointer, so the
  // same built job can read different planes in each run.
  struct source {
    planes* p;
    static int fill(const void* ctx, int first, int last, uint8_t* const* stage, unsigned pitch) {
      planes& in = *static_cast<const source*>(ctx)->p;
      // Rows in the stage are numbered from first, so each band fills its own stage from the top.
      for (int r = first; r < last; ++r)
        for (int k = 0; k < 3; ++k)
          std::memcpy(stage[k] + size_t(r - first) * pitch, in.plane(k) + size_t(r) * in.pitch,
                      size_t(in.width));
      return res_OK;
    }
  };
  // 1200 to 40 shrinks by 30 horizontally, which needs an intermediate plane, while 90 to 30
  // shrinks only by 3.
  const job jobs[] = {{64, 64, 32, 32, {}, false, opts_COMPLIANT | opts_EXTEND},
                      {1200, 90, 40, 30, {}, false, opts_COMPLIANT | opts_EXTEND | opts_VFLIP},
                      {320, 90, 700, 211, {}, false, opts_CUBIC}};
  ThreadPool pool(2);
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    for (const job& j : jobs) {
      SCOPED_TRACE(::testing::Message() << set << " " << j.in_w << "x" << j.in_h);
      zeb_scaler::banded_scaler banded;
      // The last argument is the number of planes and must agree with the count in the band_source
      // passed to run.
      ASSERT_EQ(banded.plan(j.in_w, j.in_h, j.out_w, j.out_h, nullptr, j.opts, 3), res_OK);
      aligned_bytes work(banded.work_bytes());
      ASSERT_EQ(banded.build(work.data()), res_OK);
      constexpr int SLICES[] = {3, 8};
      zeb_scaler::parallel_banded_scaler parallel[2];
      // Holds one work block for each slice count, kept through all the frames because run is
      // given no memory.
      std::vector<aligned_bytes> parallel_work;
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(parallel[i].plan(j.in_w, j.in_h, j.out_w, j.out_h, nullptr, j.opts, 3, SLICES[i]),
                  res_OK);
        parallel_work.emplace_back(parallel[i].work_bytes());
        ASSERT_EQ(parallel[i].build(parallel_work.back().data()), res_OK);
      }
      for (unsigned frame = 0; frame < 3; ++frame) {
        planes in(j.in_w, j.in_h, 3, 40 + frame, true);
        // The source is made anew for each frame and handed to run. Plan and build never see it,
        // which is what lets one job serve many frames.
        const source src{&in};
        const zeb_scaler::band_source bs{&source::fill, &src, 3};
        planes expected(j.out_w, j.out_h, 3, 0, false);
        planes got(j.out_w, j.out_h, 3, 0, false);
        uint8_t* e[3] = {expected.plane(0), expected.plane(1), expected.plane(2)};
        uint8_t* g[3] = {got.plane(0), got.plane(1), got.plane(2)};
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(
              zebScalerStaged(j.in_w, j.in_h, in.plane(k), unsigned(in.pitch), j.out_w, j.out_h,
                              e[k], unsigned(expected.pitch), nullptr, j.opts, nullptr, 0),
              res_OK);
        ASSERT_EQ(banded.run(bs, g, unsigned(got.pitch)), res_OK);
        EXPECT_EQ(std::memcmp(expected.bytes.data(), got.bytes.data(), got.bytes.size()), 0)
            << "frame " << frame;
        for (int i = 0; i < 2; ++i) {
          // Fresh planes for each slice count, so the second parallel job can't pass on rows left
          // by the first.
          planes banded_out(j.out_w, j.out_h, 3, 0, false);
          uint8_t* b[3] = {banded_out.plane(0), banded_out.plane(1), banded_out.plane(2)};
          ASSERT_EQ(parallel[i].run(&pool, bs, b, unsigned(banded_out.pitch)), res_OK);
          // All blocks have the same dimensions, so the size of got fits banded_out as well.
          EXPECT_EQ(std::memcmp(expected.bytes.data(), banded_out.bytes.data(), got.bytes.size()),
                    0)
              << "frame " << frame << " in " << SLICES[i] << " bands";
        }
      }
    }
  }
}

}  // namespace
