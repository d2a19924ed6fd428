// zebScalerStaged: the intermediate sizes, its query, the two-pass
// composition against two zebScalerDirect calls, and the calls it leaves to
// zebScalerDirect.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "support/aligned_bytes.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "utils/aligned_heap.h"
#include "utils/vector/vector_size.h"

namespace {

// Rounds up to whole 128-byte vectors: 20 gives 128 and 448 gives 512.
int vector_pitch(int v) {
  return static_cast<int>(zeb_scaler::round_up_to_mulNVEC(static_cast<unsigned>(v)));
}

// A linear congruential generator whose unsigned arithmetic wraps modulo 2^32. The top byte is
// taken because the low bits of such a generator repeat after short periods. Equal seeds give
// equal bytes.
void fill_pattern(uint8_t* p, size_t n, uint32_t seed) {
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = static_cast<uint8_t>(seed >> 24);
  }
}

TEST(ScalerStaged, IntermediateSizes) {
  // Only the horizontal scale is given, a shrink by 20. The zero in the vertical entry leaves that
  // axis derived.
  const float x_given[4] = {0.05f, 0.0f, 0.0f, 0.0f};
  // An axis beyond 16x doubles its output size until the first pass is within 16x. For 5000 to 20
  // the steps are 40, 80, 160 and 320, where 5000 / 320 = 15.6. Four doublings reach 256x at most;
  // 4097 to 16 would need a fifth.
  struct size_case {
    int in_w, in_h, out_w, out_h;
    const float* scales;
    bool staged;
    int mid_w, mid_h;
  } cases[] = {
      {3840, 2160, 224, 224, nullptr, true, 448, 224},   // 17.1x: one doubling
      {4000, 3000, 224, 224, nullptr, true, 448, 224},   // 13.4x vertically: within the limit
      {3584, 2160, 224, 224, nullptr, false, 224, 224},  // exactly 16x
      {5000, 5000, 20, 20, nullptr, true, 320, 320},     // 250x: four doublings
      {4096, 100, 16, 100, nullptr, true, 256, 100},     // exactly 256x
      {4097, 100, 16, 100, nullptr, false, 16, 100},     // beyond 256x
      {100, 8000, 100, 100, nullptr, true, 100, 800},    // the vertical axis alone
      {5000, 100, 20, 100, x_given, false, 20, 100},     // a given scale is never staged
      {5000, 3, 20, 100, nullptr, false, 20, 100},       // a size outside 4 to 65535
  };
  for (const size_case& c : cases) {
    // Zero is not a valid size, so an output the function failed to set can't match. Even when it
    // returns false it must store the final output size.
    int mw = 0;
    int mh = 0;
    EXPECT_EQ(zebScalerStagedSize(c.in_w, c.in_h, c.out_w, c.out_h, c.scales, &mw, &mh), c.staged)
        << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h;
    EXPECT_EQ(mw, c.mid_w);
    EXPECT_EQ(mh, c.mid_h);
  }
}

// The expected intermediate size is written out in each case, so the test doesn't depend on the
// function it checks. The scales are held by value, which keeps them alive as long as the
// parameter.
struct staged_case {
  int in_w, in_h, out_w, out_h, mid_w, mid_h;
  int options;
  std::vector<float> scales;  // empty: null
};

// GoogleTest prints the case by its values, not as bytes.
void PrintTo(const staged_case& c, std::ostream* os) {
  *os << c.in_w << "x" << c.in_h << " -> " << c.mid_w << "x" << c.mid_h << " -> " << c.out_w << "x"
      << c.out_h << " options " << c.options << " scales";
  for (float s : c.scales) *os << " " << s;
}

class ScalerStagedComposition : public ::testing::TestWithParam<staged_case> {};

// The staged call against pass 1 (options less opts_VFLIP, the caller's
// scales) and pass 2 (derived scales, the caller's options) by hand.
TEST_P(ScalerStagedComposition, EqualsTwoDirectCalls) {
  const staged_case& c = GetParam();
  // Null means derived and centred scales, which differs from passing an array.
  const float* sc = c.scales.empty() ? nullptr : c.scales.data();
  int mw = 0;
  int mh = 0;
  ASSERT_TRUE(zebScalerStagedSize(c.in_w, c.in_h, c.out_w, c.out_h, sc, &mw, &mh));
  ASSERT_EQ(mw, c.mid_w);
  ASSERT_EQ(mh, c.mid_h);

  // The rows end at a protected page, so a read that runs too far past the input faults instead of
  // passing unseen.
  lumora_test::guard_page_plane in(c.in_h, c.in_w);
  // The padding up to the next whole vector is filled as well, and each row has its own seed so
  // that swapped rows differ.
  for (int r = 0; r < c.in_h; ++r) fill_pattern(in.row(r), vector_pitch(c.in_w), 77u + r);
  const int mid_pitch = vector_pitch(mw);
  const int out_pitch = vector_pitch(c.out_w);
  lumora_test::aligned_bytes mid(static_cast<size_t>(mid_pitch) * mh);
  lumora_test::aligned_bytes expected(static_cast<size_t>(out_pitch) * c.out_h);
  // The flip is left out of this pass: done in both, it would cancel itself.
  ASSERT_EQ(zebScalerDirect(c.in_w, c.in_h, in.data(), in.pitch(), mw, mh, mid.data(), mid_pitch,
                            sc, c.options & ~opts_VFLIP, nullptr, 0),
            res_OK);
  // Scales and offsets were already applied in pass 1. Passing them again would shift or scale the
  // image twice, so this pass derives its own from the two sizes.
  ASSERT_EQ(zebScalerDirect(mw, mh, mid.data(), mid_pitch, c.out_w, c.out_h, expected.data(),
                            out_pitch, nullptr, c.options, nullptr, 0),
            res_OK);

  const int need1 = zebScalerDirect(c.in_w, c.in_h, nullptr, 0, mw, mh, nullptr, 0, sc,
                                    c.options & ~opts_VFLIP, nullptr, 0);
  const int need2 = zebScalerDirect(mw, mh, nullptr, 0, c.out_w, c.out_h, nullptr, 0, nullptr,
                                    c.options, nullptr, 0);
  const int need = zebScalerStaged(c.in_w, c.in_h, nullptr, 0, c.out_w, c.out_h, nullptr, 0, sc,
                                   c.options, nullptr, 0);
  // The passes run one after the other and can share work memory, so only the larger need counts.
  // The intermediate plane must survive into pass 2 and is added in full: 448x28 takes 512 * 28 =
  // 14336 bytes.
  EXPECT_EQ(need, mid_pitch * mh + std::max(need1, need2));

  // Exactly the queried memory, fenced by canaries: no heap, nothing
  // written outside it or outside the output rows.
  lumora_test::guarded_plane work(1, need);
  lumora_test::guarded_plane out(c.out_h, out_pitch);
  const size_t before = aligned_heap_allocation_count();
  ASSERT_EQ(zebScalerStaged(c.in_w, c.in_h, in.data(), in.pitch(), c.out_w, c.out_h, out.data(),
                            out_pitch, sc, c.options, work.data(), need),
            res_OK);
  EXPECT_EQ(aligned_heap_allocation_count(), before);
  EXPECT_TRUE(work.canaries_intact(need));
  EXPECT_TRUE(out.canaries_intact(c.out_w));
  // Only the image width is compared, because the padding here holds canaries while in expected it
  // doesn't.
  for (int r = 0; r < c.out_h; ++r)
    ASSERT_EQ(
        std::memcmp(out.row(r), expected.data() + static_cast<size_t>(r) * out_pitch, c.out_w), 0)
        << "row " << r;

  // Without work memory the same bytes, from one heap block.
  lumora_test::aligned_bytes heap_out(static_cast<size_t>(out_pitch) * c.out_h);
  const size_t before_heap = aligned_heap_allocation_count();
  ASSERT_EQ(zebScalerStaged(c.in_w, c.in_h, in.data(), in.pitch(), c.out_w, c.out_h,
                            heap_out.data(), out_pitch, sc, c.options, nullptr, 0),
            res_OK);
  // The intermediate plane and the work memory of both passes must come from the same block.
  EXPECT_EQ(aligned_heap_allocation_count(), before_heap + 1);
  // This covers the padding too, which works because both planes are aligned_bytes with the same
  // initial fill.
  EXPECT_EQ(std::memcmp(heap_out.data(), expected.data(), heap_out.size()), 0);
}

// The intermediate sizes follow the doubling rule: 1500 to 20 is 75x and takes three doublings to
// 160, while 64 to 96 is a zoom and goes straight to its final height in pass 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScalerStagedComposition,
    ::testing::Values(
        staged_case{3840, 270, 224, 28, 448, 28, opts_COMPLIANT, {}},
        staged_case{1000, 1500, 40, 20, 80, 160, opts_EXTEND, {}},
        staged_case{1000, 1500, 40, 20, 80, 160, opts_PAD_80 | opts_VFLIP, {}},
        staged_case{2000, 64, 8, 96, 128, 96, opts_CUBIC | opts_EXTEND, {0.0f, 0.0f, 5.0f, 5.0f}},
        staged_case{1300, 40, 20, 40, 160, 40, opts_XINTERLEAVE2 | opts_420CHROMA, {}},
        // A given vertical scale and offset are kept (pass 1); pass 2 copies that axis.
        staged_case{900, 200, 50, 100, 100, 100, opts_EXTEND, {0.0f, 0.75f, 0.0f, 12.5f}}));

TEST(ScalerStaged, CallsWithinTheLimitAreZebScalerDirect) {
  const int w = 640;
  const int h = 96;
  lumora_test::aligned_bytes in(static_cast<size_t>(w) * h);
  fill_pattern(in.data(), in.size(), 5u);
  // The widths 640 and 100 are 6.4x apart and the given scale of 0.7 is a mild shrink, so neither
  // variant needs an intermediate plane.
  const float scales[4] = {0.7f, 1.3f, 3.0f, -2.0f};
  // The cast gives both list elements the type const float*; a bare nullptr would leave the list's
  // type impossible to deduce.
  for (const float* sc : {static_cast<const float*>(nullptr), scales}) {
    const int need =
        zebScalerDirect(w, h, nullptr, 0, 100, 50, nullptr, 0, sc, opts_EXTEND, nullptr, 0);
    EXPECT_EQ(zebScalerStaged(w, h, nullptr, 0, 100, 50, nullptr, 0, sc, opts_EXTEND, nullptr, 0),
              need);
    lumora_test::aligned_bytes a(128 * 50);
    lumora_test::aligned_bytes b(128 * 50);
    ASSERT_EQ(
        zebScalerDirect(w, h, in.data(), w, 100, 50, a.data(), 128, sc, opts_EXTEND, nullptr, 0),
        res_OK);
    ASSERT_EQ(
        zebScalerStaged(w, h, in.data(), w, 100, 50, b.data(), 128, sc, opts_EXTEND, nullptr, 0),
        res_OK);
    // The planes are 128 bytes wide for a 100-byte image, so the 28 bytes after each row must
    // agree too.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);
  }
}

TEST(ScalerStaged, RefusedCallsGiveTheDirectCodeAndWriteNothing) {
  // 1 / 0.05 is a shrink by 20. A given scale is not split into passes, so it stays beyond the
  // limit.
  const float x_given[4] = {0.05f, 0.0f, 0.0f, 0.0f};
  struct refused_case {
    int in_w, in_h, out_w, out_h;
    const float* scales;
    int options;
  } cases[] = {
      {4097, 64, 16, 64, nullptr, 0},                  // beyond 256x
      {2000, 64, 20, 64, x_given, 0},                  // a given scale beyond the limit
      {2000, 64, 21, 64, nullptr, opts_XINTERLEAVE2},  // an odd interleaved width
      {2000, 64, 20, 6000, nullptr, 0},                // the other axis beyond 64x zoom
  };
  // 4224 is 4097 rounded up to whole vectors, so this one plane and pitch serve every case.
  lumora_test::aligned_bytes in(4224 * 64);
  for (const refused_case& c : cases) {
    const int direct = zebScalerDirect(c.in_w, c.in_h, nullptr, 0, c.out_w, c.out_h, nullptr, 0,
                                       c.scales, c.options, nullptr, 0);
    // Makes sure the case really is refused. Otherwise the comparison below could pass on two
    // equal byte counts.
    ASSERT_LT(direct, 0);
    EXPECT_EQ(zebScalerStaged(c.in_w, c.in_h, nullptr, 0, c.out_w, c.out_h, nullptr, 0, c.scales,
                              c.options, nullptr, 0),
              direct);
    // Four rows of 128 bytes are far less than the requested outputs, which is enough because a
    // refused call must not write at all.
    lumora_test::guarded_plane out(4, 128);
    EXPECT_EQ(zebScalerStaged(c.in_w, c.in_h, in.data(), 4224, c.out_w, c.out_h, out.data(), 128,
                              c.scales, c.options, nullptr, 0),
              direct);
    EXPECT_TRUE(out.canaries_intact(0));
  }
}

}  // namespace
