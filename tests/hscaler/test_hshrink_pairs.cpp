// Three- and four-tap shrink programs with byte-pair weights: chosen exactly
// when every weight of the ratio is at most 127, and giving the tap sums on
// both kernel sets at widths around vector boundaries, every sign of the
// first output pixel and every edge rule, for one row, two rows and in
// place, within the row's footprint. Ratios with a weight of 128 keep the
// per-tap weight vectors and are checked the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hscaler/built_shrink.h"
#include "hscaler/shrink_reference.h"
#include "hscaler/shrink_row_check.h"
#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_common.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"

using namespace zeb_scaler;

namespace {

// Taps of the ratio, and whether all of their weights fit a signed byte.
struct ratio_weights {
  int k;
  bool fit;
};
ratio_weights weights_of(uint64_t scale_frac) {
  hshrink_coeffs hc;
  EXPECT_EQ(setupHShrink(hc, scale_frac), res_OK);
  const int phases = hc.k == 5 ? 32 : 64;
  bool fit = true;
  for (int i = 0; i < phases * hc.k; ++i) fit = fit && hc.coefftab[i] <= 127;
  return {hc.k, fit};
}

TEST(ShrinkPairs, ChosenOnBothSetsExactlyWhenEveryWeightFits) {
  struct case_t {
    int in, out, options;
  };
  const case_t cases[] = {{1000, 800, 0},
                          {1920, 1280, 0},
                          {1000, 600, opts_EXTEND},
                          {750, 450, 0},
                          {2000, 1600, opts_XINTERLEAVE2},
                          {1000, 999, 0},
                          {2002, 2000, opts_XINTERLEAVE2},
                          {1000, 450, 0},
                          {1000, 500, 0}};
  std::set<int> seen;  // k * 2 + fit
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    for (const case_t& c : cases) {
      SCOPED_TRACE(testing::Message() << set << " " << c.in << " -> " << c.out);
      const built_shrink b(c.in, c.out, 0.0f, 0.0f, c.options);
      ASSERT_EQ(b.result, res_OK);
      const ratio_weights w = weights_of(b.dims.scale_frac);
      EXPECT_EQ(b.desc()->shrink_pair_weights, w.k < 5 && w.fit);
      seen.insert(w.k * 2 + (w.fit ? 1 : 0));
    }
  }
  // Three and four taps with fitting weights, three with a weight of 128, five.
  EXPECT_TRUE(seen.count(3 * 2 + 1) && seen.count(4 * 2 + 1) && seen.count(3 * 2) &&
              seen.count(5 * 2 + 1));
}

// Index of the first output whose last tap is not left of the row, from the
// anchor formula: output n's last tap is at floor(pos(n) / 2^32).
int64_t first_out_pixel(const hscaler_dimensions& d) {
  hshrink_coeffs hc;
  setupHShrink(hc, d.scale_frac);
  const __int128 base = __int128{d.leftphase_frac} - hc.pbias + (__int128{hc.k - 1} << 32);
  int64_t n = -20;
  while (base + __int128{d.scale_frac} * n < 0) ++n;
  return n;
}

std::vector<uint8_t> random_row(int n, std::mt19937& rng) {
  std::vector<uint8_t> row(static_cast<size_t>(n));
  for (auto& v : row) v = static_cast<uint8_t>(rng());
  return row;
}

void check_rows(const built_shrink& b, int options, std::mt19937& rng) {
  const int in = b.desc()->get_input_width();
  const std::vector<uint8_t> r0 = random_row(in, rng);
  check_shrink_rows(b, options, r0, random_row(in, rng));
}

TEST(ShrinkPairs, RowsMatchTapSumsAroundVectorBoundaries) {
  // Output width over input width sets the ratio: 0.8 (three taps), 0.6 and
  // 0.5999 (four), 0.999 (a weight of 128: per-tap vectors).
  const float scales[] = {0.8f, 0.6f, 0.5999f, 0.999f};
  const int widths[] = {5, 31, 32, 33, 127, 128, 129, 255, 256, 257, 384, 385, 1000, 1920};
  const float offsets[] = {0.0f, 1.0f, 2.0f, -1.5f, -9.5f, 4.25f, 12.0f};
  const int option_sets[] = {0, opts_EXTEND, opts_PAD_80, opts_EXTEND | opts_PAD_80};
  std::set<int> fop_signs;
  std::set<bool> layouts;
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    std::mt19937 rng(3);
    for (const float s : scales)
      for (const int in : widths)
        for (const float off : offsets)
          for (const int options : option_sets) {
            const int out = std::max(1, static_cast<int>(in * s));
            SCOPED_TRACE(testing::Message() << set << " " << in << " -> " << out << " scale " << s
                                            << " off " << off << " opts " << options);
            const built_shrink b(in, out, s, off, options);
            if (b.result != res_OK) continue;  // first output pixel out of range
            layouts.insert(b.desc()->shrink_pair_weights);
            const int64_t fop = first_out_pixel(b.dims);
            fop_signs.insert(fop < 0 ? -1 : fop > 0 ? 1 : 0);
            check_rows(b, options, rng);
          }
  }
  EXPECT_EQ(layouts.size(), 2u);
  EXPECT_EQ(fop_signs.size(), 3u) << *fop_signs.begin() << *fop_signs.rbegin();
}

TEST(ShrinkPairs, InterleavedChannelsAndPreshrunkRows) {
  struct case_t {
    int in, out, options;
  };
  const case_t cases[] = {{2000, 1600, opts_XINTERLEAVE2},
                          {2000, 1200, opts_XINTERLEAVE2 | opts_EXTEND},
                          {258, 154, opts_XINTERLEAVE2 | opts_PAD_80},
                          {1920, 640, 0},
                          {4000, 300, opts_EXTEND},
                          {1001, 301, opts_PAD_80}};
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    std::mt19937 rng(9);
    for (const case_t& c : cases) {
      SCOPED_TRACE(testing::Message() << set << " " << c.in << " -> " << c.out);
      const built_shrink b(c.in, c.out, 0.0f, 0.0f, c.options);
      ASSERT_EQ(b.result, res_OK);
      const HScalerDesc* d = b.desc();
      ASSERT_TRUE(d->shrink_pair_weights);
      const std::vector<uint8_t> r0 = random_row(c.in, rng);
      const std::vector<uint8_t> r1 = random_row(c.in, rng);
      lumora_test::guard_page_plane src(2, c.in);
      std::copy(r0.begin(), r0.end(), src.row(0));
      std::copy(r1.begin(), r1.end(), src.row(1));
      const int pitch = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(c.in))) + 128;
      lumora_test::guarded_plane out(2, pitch);
      d->fullrow_exec_func(d, src.row(0), src.row(1), out.row(0), out.row(1));
      const int p = d->preshrink_log2;
      EXPECT_EQ(std::vector<uint8_t>(out.row(0), out.row(0) + c.out),
                shrink_ref::hpass(r0.data(), c.in, b.dims, p, c.options));
      EXPECT_EQ(std::vector<uint8_t>(out.row(1), out.row(1) + c.out),
                shrink_ref::hpass(r1.data(), c.in, b.dims, p, c.options));
      EXPECT_TRUE(out.canaries_intact(static_cast<int>(d->get_full_mem_out_width())));
    }
  }
}

}  // namespace
