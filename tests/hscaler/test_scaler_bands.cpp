// The band driver against the full-frame call: on randomised geometries,
// option sets, offsets and band sizes, on every kernel set this processor
// runs, every byte of the output planes (inside and beyond the rows) must
// match zebScalerStaged (zebScalerDirect up to 16x) on the same planes, and
// so must the result codes; each input row is staged once.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_bands.h"
#include "support/aligned_bytes.h"
#include "support/guard_pages.h"
#include "support/kernel_sets.h"
#include "utils/aligned_heap.h"
#include "utils/vector/vector_size.h"

namespace {

using lumora_test::aligned_bytes;
using zeb_scaler::band_source;

int pitch_of(int w) {
  return static_cast<int>(zeb_scaler::round_up_to_mulNVEC(static_cast<unsigned>(w)));
}

// Planes of random bytes, one after the other, each row 128-aligned; the
// band source copies rows out of them (and counts the rows it was asked for).
// Where they lie: the source also gives the same rows where each ends at an
// inaccessible page, from wherever that puts its start (any address), so a
// read past a row's bytes faults.
struct source_planes {
  int width, height, pitch, planes;
  aligned_bytes bytes;
  mutable std::vector<int> staged;  // times each row was staged
  std::vector<std::unique_ptr<lumora_test::guard_page_plane>> lying;

  source_planes(int w, int h, int n, unsigned seed, bool where_they_lie = false)
      : width(w),
        height(h),
        pitch(pitch_of(w)),
        planes(n),
        bytes(size_t(pitch_of(w)) * h * n),
        staged(size_t(h), 0) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < bytes.size(); ++i) bytes.data()[i] = static_cast<uint8_t>(rng());
    for (int k = 0; where_they_lie && k < n; ++k) {
      lying.push_back(std::make_unique<lumora_test::guard_page_plane>(h, w));
      for (int r = 0; r < h; ++r)
        std::memcpy(lying_row(k, r), plane(k) + size_t(r) * pitch, size_t(w));
    }
  }
  uint8_t* lying_row(int k, int r) const { return lying[size_t(k)]->row(r) + (pitch - width); }
  const uint8_t* plane(int k) { return bytes.data() + size_t(k) * pitch * height; }

  static int fill(const void* ctx, int first, int last, uint8_t* const* stage, unsigned pitch) {
    auto* self = static_cast<const source_planes*>(ctx);
    auto* base = const_cast<source_planes*>(self);
    for (int r = first; r < last; ++r) {
      ++self->staged[size_t(r)];
      for (int k = 0; k < self->planes; ++k)
        std::memcpy(stage[k] + size_t(r - first) * pitch, base->plane(k) + size_t(r) * self->pitch,
                    size_t(self->width));
    }
    return res_OK;
  }
  static const uint8_t* row(const void* ctx, int k, int r) {
    const auto* self = static_cast<const source_planes*>(ctx);
    if (k == 0) ++self->staged[size_t(r)];
    return self->lying_row(k, r);
  }
  band_source source() const {
    return {&source_planes::fill, this, planes, lying.empty() ? nullptr : &source_planes::row};
  }
};

struct job {
  int in_w, in_h, out_w, out_h;
  float scales[4];
  bool explicit_scales;
  int opts;
  int band_rows;
  int planes;
};

job random_job(std::mt19937& rng) {
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  job j{};
  j.in_w = draw(4, 1100);
  j.in_h = draw(4, 300);
  // Per axis: a shrink up to 16x (pre-shrinks included), 1:1, a zoom, or a
  // shrink beyond 16x (the staged two passes).
  auto out_side = [&](int in) {
    switch (draw(0, 4)) {
      case 4: return std::max(4, static_cast<int>(in / real(16.0, 70.0)));
      case 0: return std::max(4, static_cast<int>(in / real(1.0, 16.0)));
      case 1: return in;
      case 2: return std::max(4, static_cast<int>(in * real(1.0, 4.0)));
      default: return std::max(4, static_cast<int>(in / real(1.0, 3.0)));
    }
  };
  j.out_w = std::min(out_side(j.in_w), 1500);
  j.out_h = std::min(out_side(j.in_h), 300);
  const int flag_bits[] = {opts_EXTEND,       opts_PAD_80,    opts_CUBIC,
                           opts_420CHROMA,    opts_COMPLIANT, opts_VFLIP,
                           opts_XINTERLEAVE2, opts_CENTER,    opts_NOLOOP};
  for (int f : flag_bits)
    if (draw(0, 2) == 0) j.opts |= f;
  if (j.opts & opts_XINTERLEAVE2) {
    j.in_w = std::max(4, j.in_w & ~1);
    j.out_w = std::max(4, j.out_w & ~1);
  }
  j.explicit_scales = draw(0, 2) == 0;
  if (j.explicit_scales) {
    // Scales near the sizes' ratios, offsets that may put rows outside.
    j.scales[0] = static_cast<float>(double(j.out_w) / j.in_w * real(0.9, 1.1));
    j.scales[1] = static_cast<float>(double(j.out_h) / j.in_h * real(0.9, 1.1));
    j.scales[2] = static_cast<float>(real(-12.0, 12.0));
    j.scales[3] = static_cast<float>(draw(0, 3) == 0 ? draw(-9, 9) : real(-12.0, 12.0));
    if (draw(0, 3) == 0) j.scales[1] = 0.0f;  // derived rows, explicit columns
  }
  j.band_rows = draw(0, 4) == 0 ? 0 : draw(1, 9);
  j.planes = draw(1, 3);
  return j;
}

// The planes scaled by zebScalerStaged (zebScalerDirect up to 16x) one by
// one, then by the band driver (from rows staged, or read where they lie);
// returns whether codes and all bytes agree.
::testing::AssertionResult same_as_direct(const job& j, unsigned seed,
                                          bool where_they_lie = false) {
  source_planes in(j.in_w, j.in_h, j.planes, seed, where_they_lie);
  const int out_pitch = pitch_of(j.out_w) + 128;
  const size_t plane_bytes = size_t(out_pitch) * j.out_h;
  aligned_bytes expected(plane_bytes * j.planes, 0x5A);
  aligned_bytes banded(plane_bytes * j.planes, 0x5A);
  const float* scales = j.explicit_scales ? j.scales : nullptr;
  int r_direct = res_OK;
  for (int k = 0; k < j.planes && r_direct == res_OK; ++k)
    r_direct = zebScalerStaged(j.in_w, j.in_h, in.plane(k), unsigned(in.pitch), j.out_w, j.out_h,
                               expected.data() + k * plane_bytes, unsigned(out_pitch), scales,
                               j.opts, nullptr, 0);
  uint8_t* outs[3] = {banded.data(), banded.data() + plane_bytes, banded.data() + 2 * plane_bytes};
  const int r_banded =
      zebScalerBanded(j.in_w, j.in_h, in.source(), j.out_w, j.out_h, outs, unsigned(out_pitch),
                      scales, j.opts, nullptr, 0, j.band_rows);
  if (r_direct != r_banded)
    return ::testing::AssertionFailure() << "codes " << r_direct << " / " << r_banded;
  if (r_direct != res_OK) return ::testing::AssertionSuccess();
  for (int r = 0; r < j.in_h; ++r)
    if (in.staged[size_t(r)] > 1)
      return ::testing::AssertionFailure()
             << "input row " << r << " staged " << in.staged[size_t(r)] << " times";
  for (size_t i = 0; i < plane_bytes * j.planes; ++i)
    if (expected.data()[i] != banded.data()[i])
      return ::testing::AssertionFailure()
             << "plane " << i / plane_bytes << " row " << (i % plane_bytes) / out_pitch << " byte "
             << (i % plane_bytes) % out_pitch << ": " << int{expected.data()[i]} << " / "
             << int{banded.data()[i]};
  return ::testing::AssertionSuccess();
}

TEST(ScalerBands, SameBytesAsTheFullFrameCallOnRandomJobsOnEveryKernelSet) {
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    ASSERT_TRUE(scope.ok()) << set;
    std::mt19937 rng(20261225);
    for (int i = 0; i < 120; ++i) {
      const job j = random_job(rng);
      SCOPED_TRACE(::testing::Message()
                   << set << " job " << i << ": " << j.in_w << "x" << j.in_h << " -> " << j.out_w
                   << "x" << j.out_h << " opts " << j.opts << " scales "
                   << (j.explicit_scales ? j.scales[0] : 0.0f) << "," << j.scales[1] << ","
                   << j.scales[2] << "," << j.scales[3] << " bands of " << j.band_rows << " planes "
                   << j.planes);
      ASSERT_TRUE(same_as_direct(j, unsigned(i) + 1));
      ASSERT_TRUE(same_as_direct(j, unsigned(i) + 1, true)) << "rows where they lie";
    }
  }
}

// Geometries whose band edges fall where the routines are most delicate.
TEST(ScalerBands, SameBytesAtTheDelicateBandEdges) {
  const job cases[] = {
      // Pre-shrink by 8 and a shrink splitting groups of rows across bands.
      {2400, 200, 150, 23, {}, false, 0, 3, 1},
      {960, 540, 60, 34, {}, false, opts_COMPLIANT | opts_EXTEND, 4, 3},
      // Cubic support at every band edge, both edge modes, flipped.
      {320, 90, 700, 211, {}, false, opts_CUBIC | opts_EXTEND | opts_VFLIP, 3, 3},
      {320, 90, 700, 211, {}, false, opts_CUBIC | opts_PAD_80, 5, 2},
      // 4:2:0 chroma siting, two interleaved channels.
      {640, 240, 320, 120, {}, false, opts_420CHROMA | opts_XINTERLEAVE2 | opts_EXTEND, 3, 1},
      // Rows above and below the image, whole bands outside it.
      {300, 40, 300, 60, {1.0f, 1.0f, 0.0f, -15.0f}, true, opts_PAD_80, 3, 3},
      {300, 40, 300, 60, {1.0f, 1.0f, 0.0f, 30.0f}, true, opts_EXTEND, 3, 3},
      {300, 40, 200, 60, {0.7f, 0.9f, 5.0f, -30.0f}, true, opts_EXTEND | opts_CUBIC, 4, 1},
      // Shrinks at the one-pass limit, and beyond it in two passes.
      {1600, 1600, 100, 100, {}, false, opts_EXTEND, 3, 1},
      {3840, 400, 224, 20, {}, false, opts_COMPLIANT | opts_EXTEND | opts_VFLIP, 3, 3},
      {1000, 2000, 40, 30, {}, false, opts_PAD_80, 0, 2},
  };
  unsigned seed = 100;
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    for (const job& j : cases) {
      SCOPED_TRACE(::testing::Message() << set << " " << j.in_w << "x" << j.in_h << " -> "
                                        << j.out_w << "x" << j.out_h << " opts " << j.opts);
      EXPECT_TRUE(same_as_direct(j, seed));
      EXPECT_TRUE(same_as_direct(j, seed++, true)) << "rows where they lie";
    }
  }
}

// The work memory is the rings and the plans', not the frame: a 3840x2160
// three-plane frame to 224x224 (beyond 16x: two passes) needs less than
// 4 MiB, and a buffer of the queried size keeps the call off the heap.
TEST(ScalerBands, WorkMemoryIsBoundedByTheBandsAndKeepsTheCallOffTheHeap) {
  const band_source three{&source_planes::fill, nullptr, 3};
  const int need =
      zebScalerBanded(3840, 2160, three, 224, 224, nullptr, 0, nullptr, opts_COMPLIANT, nullptr, 0);
  ASSERT_GT(need, 0);
  EXPECT_LT(need, 4 << 20);

  source_planes in(1000, 700, 3, 5);
  const int out_pitch = 256;
  aligned_bytes out(size_t(out_pitch) * 150 * 3);
  uint8_t* outs[3] = {out.data(), out.data() + out_pitch * 150, out.data() + 2 * out_pitch * 150};
  const int small = zebScalerBanded(1000, 700, in.source(), 200, 150, nullptr, 0, nullptr,
                                    opts_EXTEND, nullptr, 0);
  ASSERT_GT(small, 0);
  aligned_bytes work(size_t(small) + 128);
  const size_t before = aligned_heap_allocation_count();
  EXPECT_EQ(zebScalerBanded(1000, 700, in.source(), 200, 150, outs, out_pitch, nullptr, opts_EXTEND,
                            work.data(), unsigned(small)),
            res_OK);
  EXPECT_EQ(aligned_heap_allocation_count(), before);
}

TEST(ScalerBands, RefusesWhatTheFullFrameCallRefusesAndBadPlaneCounts) {
  source_planes in(64, 64, 1, 3);
  band_source none = in.source();
  none.planes = 0;
  EXPECT_EQ(zebScalerBanded(64, 64, none, 32, 32, nullptr, 0, nullptr, 0, nullptr, 0),
            res_BADSCALEPARM);
  none.planes = 4;
  EXPECT_EQ(zebScalerBanded(64, 64, none, 32, 32, nullptr, 0, nullptr, 0, nullptr, 0),
            res_BADSCALEPARM);
  // Sizes below 4, shrinks beyond 256x, and beyond 16x with explicit scales.
  EXPECT_EQ(zebScalerBanded(64, 64, in.source(), 4, 3, nullptr, 0, nullptr, 0, nullptr, 0),
            res_BADSCALEPARM);
  EXPECT_EQ(zebScalerBanded(1100, 64, in.source(), 4, 32, nullptr, 0, nullptr, 0, nullptr, 0),
            res_BADSCALEPARM);
  const float scales[4] = {0.05f, 0.5f, 0.0f, 0.0f};
  EXPECT_EQ(zebScalerBanded(1000, 64, in.source(), 50, 32, nullptr, 0, scales, 0, nullptr, 0),
            res_BADSCALEPARM);
}

}  // namespace
