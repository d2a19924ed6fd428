// The exact 2:1 shrink's dedicated executor: chosen on both kernel sets for
// every exact 2:1 of one channel, never otherwise, and giving the tap sums
// of the general program (and its bytes) at every width, offset and edge
// rule, for one row, two rows and in place, within the row's footprint.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hscaler/built_shrink.h"
#include "hscaler/shrink_reference.h"
#include "hscaler/shrink_row_check.h"
#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_common.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"

using namespace zeb_scaler;

namespace {

constexpr uint64_t TWO = uint64_t{2} << 32;

// Index of the first output whose last tap is not left of the row, from the
// position formula: output n's first tap is at floor(pos / 2^32) + 2n.
int64_t first_out_pixel(const hscaler_dimensions& d) {
  hshrink_coeffs hc;
  setupHShrink(hc, d.scale_frac);
  const int64_t t0 = (d.leftphase_frac - hc.pbias) >> 32;
  int64_t n = -20;
  while (t0 + 2 * n + 4 < 0) ++n;
  return n;
}

TEST(Shrink2to1, FifthTapIsZeroAndWeightsFitAtEveryPhase) {
  hshrink_coeffs hc;
  ASSERT_EQ(setupHShrink(hc, TWO), res_OK);
  ASSERT_EQ(hc.k, 5);
  for (int p = 0; p < 32; ++p) {
    EXPECT_EQ(hc.coefftab[128 + p], 0) << p;
    for (int t = 0; t < 4; ++t) EXPECT_LE(hc.coefftab[32 * t + p], 127) << p << " " << t;
  }
}

TEST(Shrink2to1, ChosenOnBothSetsForExactTwoToOneOnly) {
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    SCOPED_TRACE(set);
    const lumora_test::kernel_set_scope scope(set);
    const bool portable = set == "portable";
    // The widths the kernel-set comparison halves (even ones), offsets of
    // every first output pixel, and the general five-tap program beside them.
    for (const int in : {8, 128, 512, 1000, 3840}) {
      for (const float off : {0.0f, -2.0f, -10.0f, 20.0f, 0.3f}) {
        const built_shrink b(in, in / 2, off == 0.0f ? 0.0f : 0.5f, off, opts_EXTEND);
        ASSERT_EQ(b.result, res_OK) << in << " " << off;
        ASSERT_EQ(b.dims.scale_frac, TWO);
        EXPECT_EQ(b.desc()->shrink_2to1.taps, 4);
        EXPECT_EQ(b.desc()->fullrow_exec_func, b.desc()->row_exec_func);
        if (portable) {
          EXPECT_EQ(b.desc()->row_exec_func, row_exec_shrink_2to1);
        }
      }
    }
    const built_shrink exact(1000, 500, 0.0f, 0.0f, 0);
    const built_shrink five_tap(1000, 499, 0.0f, 0.0f, 0);
    const built_shrink interleaved(2000, 1000, 0.0f, 0.0f, opts_XINTERLEAVE2);
    ASSERT_EQ(five_tap.result, res_OK);
    ASSERT_EQ(interleaved.result, res_OK);
    EXPECT_EQ(five_tap.desc()->shrink_2to1.taps, 0);
    EXPECT_EQ(interleaved.desc()->shrink_2to1.taps, 0);
    EXPECT_NE(exact.desc()->row_exec_func, five_tap.desc()->row_exec_func);
    // 8:1 is a pre-shrink by 4, then this executor in place.
    const built_shrink eight(4000, 500, 0.0f, 0.0f, 0);
    ASSERT_EQ(eight.result, res_OK);
    EXPECT_EQ(eight.desc()->preshrink_log2, 2);
    EXPECT_EQ(eight.desc()->row_exec_func, exact.desc()->row_exec_func);
  }
}

std::vector<uint8_t> random_row(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> row(static_cast<size_t>(n));
  for (auto& v : row) v = static_cast<uint8_t>(rng());
  return row;
}

// One geometry on the active set (rows, two rows, in place) and the general
// program executor on the same descriptor.
void check_rows(const built_shrink& b, int options, uint32_t seed) {
  const HScalerDesc* d = b.desc();
  const int in = d->get_input_width();
  const int out = d->get_output_width();
  const std::vector<uint8_t> r0 = random_row(in, seed);
  const std::vector<uint8_t> one = check_shrink_rows(b, options, r0, random_row(in, seed + 1));
  lumora_test::guard_page_plane src(1, in);
  std::copy(r0.begin(), r0.end(), src.row(0));
  lumora_test::guarded_plane general(
      1, static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(out))) + 128);
  row_exec_shrink<row_exec_shrink_methods_2row<true>>(d, src.row(0), src.row(0), general.row(0),
                                                      general.row(0));
  EXPECT_EQ(std::vector<uint8_t>(general.row(0), general.row(0) + out), one);
}

TEST(Shrink2to1, RowsMatchTapSumsAndTheGeneralProgram) {
  struct geometry_t {
    int in, out;
    float off;  // with scale 0.5; NaN: derived scale and offset
  };
  std::vector<geometry_t> geoms;
  for (const int in :
       {8,   9,   10,  11,  63,  64,  65,  66,  127, 128, 129,  130,  190,  255,  256, 257,
        258, 383, 384, 385, 511, 512, 513, 514, 640, 767, 1000, 1024, 1099, 1100, 3840})
    for (const float off : {0.0f, -2.0f, -10.0f, -34.0f, 5.0f, 20.0f, 0.3f, -7.77f, 13.1f})
      geoms.push_back({in, in / 2, off});
  geoms.push_back({1000, 500, 0.0f});
  geoms.push_back({256, 200, 0.0f});  // outputs far past the row
  geoms.push_back({130, 300, -30.0f});
  const int option_sets[] = {0, opts_EXTEND, opts_PAD_80, opts_EXTEND | opts_PAD_80};
  std::set<int> fop_signs;
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    uint32_t seed = 5;
    for (const geometry_t& g : geoms)
      for (const int options : option_sets) {
        SCOPED_TRACE(testing::Message() << set << " " << g.in << " -> " << g.out << " off " << g.off
                                        << " opts " << options);
        const bool derived = g.off == 0.0f && g.out * 2 == g.in;
        const built_shrink b(g.in, g.out, derived ? 0.0f : 0.5f, g.off, options);
        ASSERT_EQ(b.result, res_OK);
        ASSERT_EQ(b.desc()->shrink_2to1.taps, 4);
        const int64_t fop = first_out_pixel(b.dims);
        fop_signs.insert(fop < 0 ? -1 : fop > 0 ? 1 : 0);
        check_rows(b, options, seed++);
      }
  }
  EXPECT_EQ(fop_signs.size(), 3u);
}

TEST(Shrink2to1, EightToOneInPlaceAfterThePreshrink) {
  for (const int options : {0, int{opts_EXTEND}, int{opts_PAD_80}}) {
    const built_shrink b(4000, 500, 0.0f, 0.0f, options);
    ASSERT_EQ(b.result, res_OK);
    const HScalerDesc* d = b.desc();
    lumora_test::guard_page_plane src(2, 4000);
    const std::vector<uint8_t> r0 = random_row(4000, 77 + options);
    const std::vector<uint8_t> r1 = random_row(4000, 78 + options);
    std::copy(r0.begin(), r0.end(), src.row(0));
    std::copy(r1.begin(), r1.end(), src.row(1));
    const int pitch = static_cast<int>(d->get_full_mem_out_width()) + 128;
    lumora_test::guarded_plane out(2, pitch);
    d->fullrow_exec_func(d, src.row(0), src.row(1), out.row(0), out.row(1));
    EXPECT_EQ(std::vector<uint8_t>(out.row(0), out.row(0) + 500),
              shrink_ref::hpass(r0.data(), 4000, b.dims, 2, options));
    EXPECT_EQ(std::vector<uint8_t>(out.row(1), out.row(1) + 500),
              shrink_ref::hpass(r1.data(), 4000, b.dims, 2, options));
    EXPECT_TRUE(out.canaries_intact(static_cast<int>(d->get_full_mem_out_width())));
  }
}

}  // namespace
