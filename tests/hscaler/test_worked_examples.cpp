// The worked examples of docs/design/scaler.md and docs/design/fixed_point.md:
// the numbers those pages derive by hand, so the pages and the scaler cannot
// drift apart.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "hscaler/scaler_harness.h"
#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_common.h"

using namespace zeb_scaler;

namespace {

// Sample (r, c) of the pages' input planes.
std::vector<uint8_t> pattern(int w, int h) {
  // Rows are packed with no padding, and each value is kept modulo 256. Row 0 starts 0, 11, 22 and
  // column 0 runs 0, 37, 74, the numbers used in the worked sums below.
  std::vector<uint8_t> img(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) img[static_cast<size_t>(r) * w + c] = (37 * r + 11 * c) & 255;
  return img;
}

TEST(WorkedExamples, TheZoomProgramOfOneAndAHalf) {
  hscaler_dimensions h{};
  scaler_dimensions v{};
  ASSERT_EQ(analyzeHScale(h, 1280, 1920, 0.0f, 0.0f, opts_EXTEND), res_OK);
  ASSERT_EQ(analyzeVScale(v, 4, 6, 0.0f, 0.0f, opts_EXTEND), res_OK);
  // 1280/1920 of 2^32 is 2863311530.67, rounded to the nearest integer.
  EXPECT_EQ(h.scale_frac, 2863311531u);
  // The exact start is -1/6 sample, or -715827882.67 in these units. Both axes keep a multiple of
  // 1024, but horizontal takes the one above and vertical the one below, so the two values differ
  // by 1024.
  EXPECT_EQ(h.leftphase_frac, -715827200);
  EXPECT_EQ(v.leftphase_frac, -715828224);
  // 1280 is 2 x 640 and 1920 is 3 x 640, so the pattern repeats every 2 input and 3 output
  // samples.
  EXPECT_EQ(h.gcd, 640);
  EXPECT_EQ(h.inrep, 2);
  EXPECT_EQ(h.outrep, 3);

  hscaler_resource_info plan{};
  ASSERT_EQ(buildHScalerPhase1(h, opts_EXTEND, plan), res_OK);
  EXPECT_EQ(plan.scaler_mode, mode_zoom);
  EXPECT_EQ(plan.hscaler_mem, 4480u);
  // aligned_alloc wants a size that is a multiple of the alignment; 4480 is 35 x 128.
  std::unique_ptr<void, decltype(&std::free)> mem(std::aligned_alloc(128, plan.hscaler_mem),
                                                  &std::free);
  ASSERT_EQ(buildHScalerPhase2(h, plan, mem.get(), plan.hscaler_mem), res_OK);
  const auto* desc = static_cast<const HScalerDesc*>(mem.get());
  EXPECT_EQ(desc->loop_count, 4);
  EXPECT_EQ(desc->vparm_offset, 384u);

  using namespace actnHZoom;
  // An extr_off of -1 and a parms of 0 mark fields that are not compared. action2 is always
  // compared, so its -1 is an expected value.
  const struct {
    int action, action2, extr_off, parms;
  } program[] = {
      {PRE_shift, PROC_nostore_expxdel1, 85, 0},
      {PROC_sh_expxdel1, -1, 42, 0},
      {PROC_sh_expxdel1, -1, 0, 0},
      {PROC_expxdel1, -1, 85, 0},
      {PROC_sh_expxdel1, -1, 42, 0},
      {LOOP, -1, 4, 6},
      {PRE_shift_0_rep, PROC_expxdel1, 0, 0},
      {FINAL_store_full, -1, -1, -1},
  };
  // Fatal on purpose, since the loop below uses the descriptor's count to index this table.
  ASSERT_EQ(desc->n_actions, static_cast<int>(std::size(program)));
  for (int i = 0; i < desc->n_actions; ++i) {
    const ActionDesc& a = desc->actions[i];
    EXPECT_EQ(a.action, program[i].action) << "entry " << i;
    EXPECT_EQ(a.action2, program[i].action2) << "entry " << i;
    if (program[i].extr_off >= 0) {
      EXPECT_EQ(a.extr_off, program[i].extr_off) << "entry " << i;
    }
    if (program[i].parms > 0) {
      EXPECT_EQ(a.parms[0], program[i].parms) << "entry " << i;
    }
  }
}

TEST(WorkedExamples, TheOutputBytesThePagesDerive) {
  const struct {
    int in_w, in_h, out_w, out_h, options, row;
    std::vector<uint8_t> first;  // the row's first samples
  } cases[] = {
      // 1.5x zoom, row 3 = (11 H[1] + 53 H[2] + 32) >> 6.
      {1280, 4, 1920, 6, opts_EXTEND, 3, {68, 74, 81}},
      // 2:1 vertical shrink, weights 17, 48, 47, 16.
      {128, 8, 128, 4, opts_EXTEND, 0, {23}},
      {128, 8, 128, 4, opts_EXTEND, 1, {92}},
      // 1.5 horizontal shrink, output 0 = (14 x[-1] + 71 x[0] + 43 x[1] + 64) >> 7.
      {1920, 4, 1280, 4, opts_COMPLIANT | opts_EXTEND, 0, {4}},
  };
  // First column of the zoom: (11 * 37 + 53 * 74 + 32) >> 6 = 68. First row of the vertical
  // shrink, with the row above repeated: (47 * 37 + 16 * 74 + 64) >> 7 = 23. Horizontal shrink:
  // (43 * 11 + 64) >> 7 = 4.
  for (const auto& c : cases) {
    int result = 0;
    bool canaries_ok = false;
    const std::vector<uint8_t> out =
        scaler_harness::scale_image(c.in_w, c.in_h, c.out_w, c.out_h, nullptr, c.options,
                                    pattern(c.in_w, c.in_h), result, canaries_ok);
    ASSERT_EQ(result, res_OK) << c.in_w << "x" << c.in_h;
    EXPECT_TRUE(canaries_ok);
    // The returned image is packed, so a row starts at row * out_w.
    for (size_t x = 0; x < c.first.size(); ++x)
      EXPECT_EQ(out[static_cast<size_t>(c.row) * c.out_w + x], c.first[x])
          << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h << " row " << c.row
          << " column " << x;
  }
}

TEST(WorkedExamples, ReciprocalsWeightsAndShrinkTaps) {
  const struct {
    uint64_t ratio, reciprocal;
  } reciprocals[] = {{0x300000000u, 0x55555555u},
                     {0x200000000u, 0x80000000u},
                     {0x180000000u, 0xAAAAAAABu},
                     {0x140000000u, 0xCCCCCCCDu}};
  // Ratios and reciprocals both have 32 fraction bits, and the result is rounded to nearest: 1/3
  // ends in 5 because it rounds down, while 1/1.5 ends in B because it rounds up.
  for (const auto& r : reciprocals) EXPECT_EQ(find_f32_reciprocal(r.ratio), r.reciprocal);

  int16_t w[128];
  ASSERT_EQ(make_cumul_wts_for_shrink(uint64_t{1} << 31, 128, w), 0);
  const struct {
    int index, weight;
  } table[] = {{0, 1}, {31, 32}, {47, 63}, {48, 65}, {95, 127}, {96, 128}, {127, 128}};
  // The table is cumulative and ends at 128, the full weight. Entry 48 is 65, the sum of the first
  // two weights, 17 and 48, of the 2:1 shrink above.
  for (const auto& t : table) EXPECT_EQ(w[t.index], t.weight) << "W[" << t.index << "]";

  hshrink_coeffs taps;
  ASSERT_EQ(setupHShrink(taps, 0x180000000u), res_OK);
  EXPECT_EQ(taps.pbias, 0x7E000000);
  // The four taps of one phase lie 64 entries apart. Those of phase 48 are 14, 71, 43 and 0, which
  // add up to 128 and are the weights of the 1.5 shrink example.
  EXPECT_EQ(taps.coefftab[48], 14);
  EXPECT_EQ(taps.coefftab[64 + 48], 71);
  EXPECT_EQ(taps.coefftab[128 + 48], 43);
  EXPECT_EQ(taps.coefftab[192 + 48], 0);
}

}  // namespace
