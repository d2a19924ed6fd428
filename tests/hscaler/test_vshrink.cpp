/*
 * Tests the vertical shrink from its parts up to whole images. The first tests pin weight tables,
 * starting phases and per-row weights to fixed numbers, and the next ones run the accumulator
 * kernels on small rows whose 16-bit sums can be computed by hand. The image tests fill pictures
 * from fixed seeds, scale them and require the same bytes as a reference that weights rows first
 * and shrinks horizontally after. Range slices and rejected input go through do_vshrink directly,
 * with buffers that the job object owns, so that untouched output rows can be checked too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "hscaler/scaler_harness.h"
#include "hscaler/shrink_reference.h"
#include "hscaler/zeb_scaler_common.h"
#include "hscaler/zeb_vscaler.h"
#include "hscaler/zeb_vshrink_acc.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"

using namespace zeb_scaler;
using zeb_vscale_local::vacc_func_table;
using zeb_vscale_local::vshrink_workfunc_ctx;

namespace {

// 1.0 in fixed point with 32 fraction bits. It is used in both directions: scale_frac counts input
// rows per output row (3 * ONE for 3:1), while the weight tables and m_ratio take the reciprocal
// (ONE / 2 for 2:1).
constexpr uint64_t ONE = uint64_t{1} << 32;

std::vector<int16_t> wtable(uint64_t rscale) {
  // The -1 fill cannot be mistaken for a weight, so an entry left unwritten shows up in the
  // comparisons.
  std::vector<int16_t> w(128, -1);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
  // only in functions returning void.
  EXPECT_EQ(make_cumul_wts_for_shrink(rscale, 128, w.data()), 0);
  return w;
}

TEST(VShrinkWeights, PrintedTables) {
  // Entries are running totals out of 128, so the weight of one input row is the difference
  // between two of them. The 2:1 table is symmetric about its middle: two[47] + two[48] is 63 + 65
  // and two[0] + two[95] is 1 + 127, both 128. Once the total reaches 128 it stays there.
  const std::vector<int16_t> two = wtable(ONE / 2);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[31], 32);
  EXPECT_EQ(two[47], 63);
  EXPECT_EQ(two[48], 65);
  EXPECT_EQ(two[95], 127);
  for (int i = 96; i < 128; ++i) EXPECT_EQ(two[i], 128) << i;

  const std::vector<int16_t> four = wtable(ONE / 4);
  EXPECT_EQ(four[0], 0);
  EXPECT_EQ(four[1], 1);
  EXPECT_EQ(four[110], 127);
  for (int i = 111; i < 128; ++i) EXPECT_EQ(four[i], 128) << i;

  const std::vector<int16_t> three = wtable((ONE + 1) / 3);
  EXPECT_EQ(three[0], 0);
  EXPECT_EQ(three[104], 127);
  for (int i = 105; i < 128; ++i) EXPECT_EQ(three[i], 128) << i;

  // A running total may stay level but must not fall, or an input row would get a negative weight.
  // The sweep takes 35 ratios from 1/16 to just below 1.
  for (uint64_t r = ONE / 16; r < ONE; r += ONE / 37) {
    const std::vector<int16_t> w = wtable(r);
    for (int i = 1; i < 128; ++i) ASSERT_LE(w[i - 1], w[i]) << r << " " << i;
  }
  int16_t out[128];
  EXPECT_EQ(make_cumul_wts_for_shrink(ONE + 1, 128, out), -1);
}

// The dimension struct serves either axis, so for a vertical plan inwid and outwid hold row
// counts. With scale and offset both 0 the ratio comes from the sizes and the image is centred: 8
// to 4 gives 2:1 with a quarter of an output row of phase before the first input row.
scaler_dimensions vdims_of(int in, int out, float scale, float off) {
  scaler_dimensions d{};
  EXPECT_EQ(analyzeVScale(d, in, out, scale, off, 0), res_OK);
  return d;
}

TEST(VShrinkPhase, InitOfEightToFour) {
  int16_t w[128];
  vshrink_2phase_scaler_basevars v{};
  const scaler_dimensions centred = vdims_of(8, 4, 0.0f, 0.0f);
  ASSERT_EQ(v.init(centred, w, 0), 0);
  EXPECT_EQ(v.m_ratio, ONE / 2);
  EXPECT_EQ(v.m_phsacc, -static_cast<int64_t>(ONE / 4));
  // The state starts one output row early, at row -1. By the 2:1 pattern 17, 48, 47, 16 that row
  // would already hold 17 + 48 + 47 = 112 before input row 0 arrives, and row 0 would hold the 17
  // that falls on the row above the image.
  EXPECT_EQ(v.m_outrow_count, -1);
  EXPECT_EQ(v.m_inrow_count, 0);
  EXPECT_EQ(v.m_acc0_wt, 112);
  EXPECT_EQ(v.m_acc1_wt, 17);

  vshrink_2phase_scaler_base b;
  ASSERT_EQ(b.init(centred, 0), 0);
  int wt0 = -1;
  int wt1 = -1;
  // The base class starts at output row 0 instead, so its first weight is the 17 that row 0 takes
  // from above the image. Row 1 takes nothing from there, hence 0.
  b.get_initial_wts(wt0, wt1);
  EXPECT_EQ(wt0, 17);
  EXPECT_EQ(wt1, 0);

  ASSERT_EQ(v.init(centred, w, 1), 0);  // vrange {1, 4}
  // Output row 1 first draws on input row 1, so input row 0 is skipped. The phase moves on by half
  // for that input row and back by one for the later output row: -1/4 + 1/2 - 1 = -3/4. No part of
  // row 1 lies above the image, so both initial weights are 0.
  EXPECT_EQ(v.m_inrow_count, 1);
  EXPECT_EQ(v.m_phsacc, -static_cast<int64_t>(3 * ONE / 4));
  ASSERT_EQ(b.init(centred, 1), 0);
  b.get_initial_wts(wt0, wt1);
  EXPECT_EQ(wt0, 0);
  EXPECT_EQ(wt1, 0);

  // Moved up by one row, output row 0 takes 96 of its 128 from above the image and row 1 still
  // takes 1, so both accumulators need a share before any input row is read. PrintedRowWeights
  // gets the same two numbers from the reference.
  ASSERT_EQ(b.init(vdims_of(8, 4, 0.5f, -1.0f), 0), 0);
  EXPECT_EQ(b.get_outrow_count(), 0);
  b.get_initial_wts(wt0, wt1);
  EXPECT_EQ(wt0, 96);
  EXPECT_EQ(wt1, 1);

  scaler_dimensions zoom = centred;
  // Exactly 1:1 is already refused: this state handles only ratios above one input row per output
  // row.
  zoom.scale_frac = ONE;
  EXPECT_EQ(v.init(zoom, w, 0), res_BADSCALEPARM);
}

// Weights of output row k with all rows above the image (and all below)
// lumped as rows -1 and in_h.
std::map<int64_t, int> lumped_weights(const scaler_dimensions& vd, int k) {
  // Several reference rows can clamp to the same key, so their weights are added, not assigned.
  // The weights of a whole output row still total 128 afterwards.
  std::map<int64_t, int> m;
  for (const auto& [i, wt] : shrink_ref::vshrink_weights(vd, k))
    m[std::clamp<int64_t>(i, -1, vd.inwid)] += wt;
  return m;
}

TEST(VShrinkPhase, PrintedRowWeights) {
  const scaler_dimensions e4 = vdims_of(8, 4, 0.0f, 0.0f);
  // Output row 0 centres on input rows 0 and 1, so 17 of its weight falls above the image. Each
  // later output row moves the same four weights down by two, until row 3 puts its last 16 on row
  // 8, one past the end.
  EXPECT_EQ(lumped_weights(e4, 0), (std::map<int64_t, int>{{-1, 17}, {0, 48}, {1, 47}, {2, 16}}));
  EXPECT_EQ(lumped_weights(e4, 1), (std::map<int64_t, int>{{1, 17}, {2, 48}, {3, 47}, {4, 16}}));
  EXPECT_EQ(lumped_weights(e4, 3), (std::map<int64_t, int>{{5, 17}, {6, 48}, {7, 47}, {8, 16}}));
  // 9 -> 3 rows (below the scaler's 4-row minimum, so set up by hand):
  // ratio 3, centred offset 1.0.
  scaler_dimensions n3{};
  n3.inwid = 9;
  n3.outwid = 3;
  n3.scale_frac = 3 * ONE;
  // Centring 3:1 puts the first output row on the middle of input rows 0 to 2, an offset of (3 -
  // 1) / 2 = 1 row.
  n3.leftphase_frac = static_cast<int64_t>(ONE);
  EXPECT_EQ(lumped_weights(n3, 0),
            (std::map<int64_t, int>{{-1, 14}, {0, 27}, {1, 48}, {2, 25}, {3, 14}}));
  EXPECT_EQ(lumped_weights(n3, 1),
            (std::map<int64_t, int>{{2, 14}, {3, 27}, {4, 46}, {5, 27}, {6, 14}}));
  const scaler_dimensions up = vdims_of(8, 4, 0.5f, -1.0f);
  EXPECT_EQ(lumped_weights(up, 0), (std::map<int64_t, int>{{-1, 96}, {0, 32}}));
  EXPECT_EQ(lumped_weights(up, 1).at(-1), 1);
}

// A context and accumulator rows for one row width.
struct acc_fixture {
  acc_fixture(int p, int inwid, int options = 0) {
    // Width after the pre-shrink: inwid / 2^p rounded up, then rounded up to an even count for
    // interleaved pairs. With p = 1, 301 gives 151, or 152 when interleaved.
    const int pw =
        options & opts_XINTERLEAVE2 ? (((inwid - 1) >> p) + 2) & ~1 : ((inwid - 1) >> p) + 1;
    ctx.setup(p, inwid, pw, options);
    // Each output vector of 128 bytes needs two sum vectors, because a sum takes 16 bits and a
    // vector holds 64 of them.
    acc0.assign(2 * ctx.output_vecs, Vect1024{});
    acc1.assign(2 * ctx.output_vecs, Vect1024{});
  }
  static uint16_t sum(const std::vector<Vect1024>& acc, int x) {
    // Even samples of pre-shrunk vector j in sum vector 2j, odd in 2j + 1.
    const int j = x / 128;
    // For x = 200, j is 1 and i is 72, so the sum is lane 36 of vector 2; for x = 5 it is lane 2
    // of vector 1.
    const int i = x % 128;
    const auto* v = reinterpret_cast<const uint16_t*>(&acc[2 * j + (i & 1)]);
    return v[i / 2];
  }
  vshrink_workfunc_ctx ctx;
  std::vector<Vect1024> acc0;
  std::vector<Vect1024> acc1;
};

struct aligned_row {
  // The size is rounded up to whole 128-byte vectors, plus 128 spare bytes so that data() can move
  // its start up to an aligned address without running past the end.
  explicit aligned_row(int w, uint8_t fill) : bytes((w + 127) / 128 * 128 + 128, fill) {}
  uint8_t* data() {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes.data()) + 127) &
                                      ~uintptr_t{127});
  }
  std::vector<uint8_t> bytes;
};

TEST(VShrinkAcc, PrintedKernelExamples) {
  acc_fixture f(0, 256);
  const auto& fp = vacc_func_table[0];
  aligned_row r200(256, 200);
  aligned_row r10(256, 10);
  // Opening replaces the old sums and the plain call adds to them: 17 * 200 = 3400, then 111 * 10
  // more makes 4510. Closing rounds and divides by 128, so (4510 + 64) >> 7 = 35.
  fp.vacc1_open_fp(f.ctx, r200.data(), f.acc0.data(), 17);
  EXPECT_EQ(acc_fixture::sum(f.acc0, 5), 3400);
  fp.vacc1_fp(f.ctx, r10.data(), f.acc0.data(), 111);
  EXPECT_EQ(acc_fixture::sum(f.acc0, 200), 4510);
  aligned_row out(256, 0);
  zeb_vscale_local::vacc_close(f.ctx, f.acc0.data(), out.data());
  EXPECT_EQ(out.data()[77], 35);

  aligned_row r255(256, 255);
  // The largest sum a full weight can give is 128 * 255 = 32640. Closing with a further weight of
  // 0 must bring back exactly 255: (32640 + 64) >> 7.
  fp.vacc1_open_fp(f.ctx, r255.data(), f.acc0.data(), 128);
  EXPECT_EQ(acc_fixture::sum(f.acc0, 1), 32640);
  fp.vacc1_close_fp(f.ctx, r255.data(), f.acc0.data(), 0, out.data());
  EXPECT_EQ(out.data()[255], 255);

  // These calls take no input row, only a ready product, as for a share of constant 0x80 fill. The
  // weights 17 and 111 make up 128, so the sum 16384 closes to 0x80 again, and the open must first
  // discard the 32640 left over from above.
  zeb_vscale_local::vacc_open(f.ctx, f.acc0.data(), 17 * 0x80);
  EXPECT_EQ(acc_fixture::sum(f.acc0, 9), 17 * 128);
  zeb_vscale_local::vacc_accum(f.ctx, f.acc0.data(), 111 * 0x80);
  zeb_vscale_local::vacc_close(f.ctx, f.acc0.data(), out.data());
  EXPECT_EQ(out.data()[0], 128);
}

TEST(VShrinkAcc, TwoAccumulatorKernelsWithPreshrink) {
  // 300 bytes 2:1: one full operation and a final partial one.
  acc_fixture f(1, 300);
  // At 2:1 a full operation reads 256 bytes to make one 128-byte vector, so 300 bytes leave 44 for
  // the final one.
  ASSERT_EQ(f.ctx.full_vec_ops, 1);
  ASSERT_EQ(f.ctx.final_extra, 44);
  lumora_test::guard_page_plane in(1, 300);
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) in.row(0)[i] = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> pre = shrink_ref::preshrink(in.row(0), 300, 1, 0);
  const auto& fp = vacc_func_table[1];
  // A ramp over all four sum vectors gives each lane its own value, so a lane that is swapped or
  // taken from the wrong vector is noticed.
  for (int x = 0; x < 256; ++x)
    reinterpret_cast<uint16_t*>(f.acc0.data())[x] = static_cast<uint16_t>(x * 3);
  lumora_test::guarded_plane out(1, 384);
  // One call finishes one output row and begins the next: 40 times the row goes into the closing
  // sums and 9 times the row opens acc1. The closing sums go only to the output, which is why acc0
  // can still be read for s0 after the call.
  fp.vacc2_open_close_fp(f.ctx, in.row(0), f.acc0.data(), 40, f.acc1.data(), 9, out.row(0));
  // Whole vectors are written, so the bytes from 150 up to 256 may change, but none after them.
  EXPECT_TRUE(out.canaries_intact(256));
  for (int x = 0; x < 150; ++x) {
    const int s0 = acc_fixture::sum(f.acc0, x) + 40 * pre[x];
    ASSERT_EQ(out.row(0)[x], std::min(255, (s0 + 64) >> 7)) << x;
    ASSERT_EQ(acc_fixture::sum(f.acc1, x), 9 * pre[x]) << x;
  }
  fp.vacc2_fp(f.ctx, in.row(0), f.acc0.data(), 5, f.acc1.data(), 7);
  for (int x = 0; x < 150; ++x) {
    // The 9 from the opening call plus 7 here.
    ASSERT_EQ(acc_fixture::sum(f.acc1, x), 16 * pre[x]) << x;
    // Rebuilds the ramp value from the lane layout: x = 131 sits in lane 1 + 64 + 128 = 193 and
    // started as 579. Only the 5 is added, which also proves that the earlier closing weight of 40
    // was never stored.
    ASSERT_EQ(acc_fixture::sum(f.acc0, x),
              (x % 128 / 2 + 64 * (x % 2) + 128 * (x / 128)) * 3 + 5 * pre[x])
        << x;
  }
  EXPECT_EQ(fp.hprescale_only_fp(f.ctx, in.row(0), out.row(0)), out.row(0));
  EXPECT_EQ(std::vector<uint8_t>(out.row(0), out.row(0) + 150), pre);
}

TEST(VShrinkAcc, ClosingInPlaceEqualsSeparateBuffer) {
  for (int p = 0; p <= 3; ++p) {
    const int inwid = 1000 + 333 * p;
    acc_fixture f(p, inwid, opts_EXTEND);
    lumora_test::guard_page_plane in(1, inwid);
    std::mt19937 rng(p);
    for (int i = 0; i < inwid; ++i) in.row(0)[i] = static_cast<uint8_t>(rng());
    auto* sums = reinterpret_cast<uint16_t*>(f.acc0.data());
    // Starting sums below 16000 plus 30 * 255 stay below 23650, so no 16-bit sum wraps.
    for (int x = 0; x < 128 * f.ctx.output_vecs; ++x)
      sums[x] = static_cast<uint16_t>(rng() % 16000);
    std::vector<Vect1024> copy = f.acc0;
    std::vector<Vect1024> acc1 = f.acc1;
    aligned_row sep(128 * f.ctx.output_vecs, 0);
    const auto& fp = vacc_func_table[p];
    fp.vacc2_close_fp(f.ctx, in.row(0), copy.data(), 30, acc1.data(), 20, sep.data());
    // The output row overlays the first half of the sums it is made from. Output vector j lands on
    // sum vector j but is computed from vectors 2j and 2j + 1, so a kernel that wrote ahead of its
    // reads would spoil later sums. The separate copies of both accumulators give the two calls
    // equal starting values.
    fp.vacc2_close_fp(f.ctx, in.row(0), f.acc0.data(), 30, f.acc1.data(), 20,
                      reinterpret_cast<uint8_t*>(f.acc0.data()));
    EXPECT_EQ(0,
              std::memcmp(f.acc0.data(), sep.data(), static_cast<size_t>(128) * f.ctx.output_vecs))
        << p;
    zeb_vscale_local::vacc_close(f.ctx, copy.data(), sep.data());
    zeb_vscale_local::vacc_close(f.ctx, copy.data(), reinterpret_cast<uint8_t*>(copy.data()));
    EXPECT_EQ(0, std::memcmp(copy.data(), sep.data(), static_cast<size_t>(128) * f.ctx.output_vecs))
        << p;
  }
}

struct image_case {
  int in_w, in_h, out_w, out_h;
  float xs, ys, xo, yo;
};

// The pre-shrink power of c's horizontal plan, -1 if the plan is refused.
int preshrink_power(const image_case& c) {
  hscaler_dimensions hd{};
  // Planned with options 0, so the power that the cases assert is that of the plain geometry, not
  // of each option set.
  if (analyzeHScale(hd, c.in_w, c.out_w, c.xs, c.xo, 0) != res_OK) return -1;
  hscaler_resource_info res{};
  buildHScalerPhase1(hd, 0, res);
  return res.preshrink_log2;
}

// Scales a random image of c's size with options, through guard-page input
// rows and canary output rows, and compares it with the reference.
void expect_reference_image(const image_case& c, int options, std::mt19937& rng) {
  // The order is both scales, then both offsets, x before y in each pair.
  const float scales[4] = {c.xs, c.ys, c.xo, c.yo};
  std::vector<uint8_t> img(static_cast<size_t>(c.in_w) * c.in_h);
  for (auto& v : img) v = static_cast<uint8_t>(rng());
  int result = 0;
  bool ok = false;
  const std::vector<uint8_t> got = scaler_harness::scale_image(c.in_w, c.in_h, c.out_w, c.out_h,
                                                               scales, options, img, result, ok);
  // A fatal failure leaves only this helper; the calling loop goes on to its next case.
  ASSERT_EQ(result, res_OK);
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, shrink_ref::vshrink_image(img, c.in_w, c.in_h, c.out_w, c.out_h, scales, options));
}

TEST(VShrinkImage, MatchesWeightedRowsThenHorizontalShrink) {
  const image_case cases[] = {
      {1920, 1080 / 8, 640, 360 / 8, 0, 0, 0, 0},  // 3:1 both axes, P = 1
      {640, 97, 640, 31, 0, 0, 0, 0},              // horizontal 1:1
      {1000, 50, 720, 36, 0, 0, 0, 0},             // P = 0
      {1920, 64, 300, 10, 0, 0, 0, 0},             // P = 2
      {4000, 48, 300, 5, 0, 0, 0, 0},              // P = 3
      {777, 61, 301, 9, 0, 0, 0, 0},               // odd sizes
      {1000, 40, 400, 13, 0.4f, 0.3f, 2.0f, -1.5f},
      {1000, 40, 400, 13, 0.4f, 0.3f, 2.0f, 3.25f},
      {500, 9, 200, 4, 0.4f, 0.5f, 0.0f, 20.0f},    // output below the image
      {500, 9, 200, 6, 0.4f, 0.5f, 0.0f, -9.0f},    // output above the image
      {500, 9, 200, 6, 0.4f, 0.5f, 0.0f, 1.0e5f},   // far below
      {500, 9, 200, 6, 0.4f, 0.5f, 0.0f, -1.0e5f},  // far above
  };
  const int option_sets[] = {0,
                             opts_EXTEND,
                             opts_PAD_80,
                             opts_EXTEND | opts_VFLIP,
                             opts_PAD_80 | opts_VFLIP,
                             opts_XINTERLEAVE2,
                             opts_XINTERLEAVE2 | opts_EXTEND};
  std::mt19937 rng(9);
  for (const image_case& c : cases)
    for (int options : option_sets) {
      const float scales[4] = {c.xs, c.ys, c.xo, c.yo};
      int in_w = c.in_w;
      int out_w = c.out_w;
      // Interleaved samples come in pairs, so odd widths are cut to even ones: 777 to 301 is run
      // as 776 to 300.
      if (options & opts_XINTERLEAVE2) {
        in_w &= ~1;
        out_w &= ~1;
      }
      SCOPED_TRACE(testing::Message() << in_w << "x" << c.in_h << " -> " << out_w << "x" << c.out_h
                                      << " opts " << options);
      std::vector<uint8_t> img(static_cast<size_t>(in_w) * c.in_h);
      for (auto& v : img) v = static_cast<uint8_t>(rng());
      int result = 0;
      bool ok = false;
      const std::vector<uint8_t> got = scaler_harness::scale_image(
          in_w, c.in_h, out_w, c.out_h, scales, options, img, result, ok);
      ASSERT_EQ(result, res_OK);
      EXPECT_TRUE(ok);
      EXPECT_EQ(got, shrink_ref::vshrink_image(img, in_w, c.in_h, out_w, c.out_h, scales, options));
    }
}

// Without a pre-shrink each output row is computed in one pass from its list
// of input rows: weights up to 127 near 1:1, edge rows repeated above and
// below (with opts_EXTEND one edge row may carry a whole output row, weight
// 128), fill shares, the longest lists (6:1) and past them (7:1).
TEST(VShrinkImage, OnePassRowsWithoutPreshrink) {
  struct one_pass_case {
    image_case c;
    bool whole_edge_row;  // with opts_EXTEND some output row is one edge row at weight 128
  };
  const one_pass_case cases[] = {
      {{300, 64, 256, 63, 0, 0, 0, 0}, false},  // 64 -> 63: weights up to 127
      {{129, 40, 100, 39, 0, 1.0f / 1.025f, 0, 0.5f}, true},
      {{5, 33, 4, 32, 0, 0, 0, 0}, false},             // narrowest rows
      {{127, 37, 100, 13, 0, 0, 0, 0}, false},         // odd row count, one vector
      {{511, 50, 400, 25, 0, 0, 0, 0}, false},         // 2:1, four vectors
      {{384, 30, 300, 15, 0, 0.5f, 0, -2.75f}, true},  // rows above the image
      {{384, 30, 300, 15, 0, 0.5f, 0, 3.5f}, true},    // rows below the image
      {{257, 120, 200, 20, 0, 0, 0, 0}, false},        // 6:1, the longest lists
      {{257, 121, 200, 20, 0, 1.0f / 5.95f, 0, -1.0f}, false},
      {{257, 140, 200, 20, 0, 0, 0, 0}, false},     // 7:1, accumulated
      {{640, 9, 480, 4, 0, 0.4f, 0, -6.0f}, true},  // mostly above
      {{640, 9, 480, 4, 0, 0.4f, 0, 6.0f}, true},   // mostly below
      {{640, 8, 480, 4, 0, 0.5f, 0, -1.0f}, true},
      {{640, 8, 480, 4, 0, 0.5f, 0, 1.0f}, false},
      {{640, 21, 480, 9, 0, 0.4f, 0, -3.0f}, true},
      {{640, 21, 480, 9, 0, 0.4f, 0, 5.0f}, true},
  };
  const int option_sets[] = {0, opts_EXTEND, opts_PAD_80, opts_EXTEND | opts_PAD_80};
  std::mt19937 rng(31);
  for (const one_pass_case& t : cases) {
    const image_case& c = t.c;
    // Pins the path under test: a case that began to pre-shrink would still match the reference
    // but no longer cover the one-pass rows.
    ASSERT_EQ(preshrink_power(c), 0) << c.in_w;
    const scaler_dimensions vd = vdims_of(c.in_h, c.out_h, c.ys, c.yo);
    bool whole_row = false;
    for (int k = 0; k < c.out_h; ++k) {
      // Folds the shares above and below onto the first and last rows, as opts_EXTEND does, and
      // looks for one row carrying everything. For 8 to 4 at scale 0.5 and offset -1, output row 0
      // is 96 above plus 32 on row 0, which folds to 128. Centred 8 to 4 folds to 65, 47, 16 and
      // has no such row.
      std::map<int64_t, int> edge_merged;
      for (const auto& [i, wt] : lumped_weights(vd, k))
        edge_merged[std::clamp<int64_t>(i, 0, c.in_h - 1)] += wt;
      for (const auto& [i, wt] : edge_merged) whole_row |= wt == 128;
    }
    EXPECT_EQ(whole_row, t.whole_edge_row) << c.in_h << " -> " << c.out_h;
    for (int options : option_sets) {
      SCOPED_TRACE(testing::Message() << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x"
                                      << c.out_h << " offset " << c.yo << " opts " << options);
      expect_reference_image(c, options, rng);
    }
  }
}

// With a pre-shrink, input rows are pre-shrunk while they are weighted into
// the accumulator rows: every power, widths whose last operation is partial
// (one byte past a whole operation up to one short of the next), the edge
// rules at both ends, and rows above and below the image; on both kernel
// sets, through guard-page input rows.
TEST(VShrinkImage, PreshrunkRowsOnBothKernelSets) {
  struct preshrink_case {
    image_case c;
    int p;
  };
  const preshrink_case cases[] = {
      {{600, 30, 200, 10, 0, 0, 0, 0}, 1},         // 3:1, 2 whole operations + 88 bytes
      {{257, 31, 80, 7, 0, 0, 0, 0}, 1},           // one byte past the first operation
      {{511, 30, 170, 10, 0, 0.3f, 0, -2.5f}, 1},  // one byte short of two; rows above
      {{1000, 40, 150, 9, 0, 0, 0, 0}, 2},
      {{513, 33, 60, 5, 0, 0.2f, 0, 3.5f}, 2},  // rows below the image
      {{4000, 48, 300, 5, 0, 0, 0, 0}, 3},      // 3 whole operations + 928 bytes
      {{1025, 50, 70, 5, 0, 0, 0, 0}, 3},
      {{2047, 37, 160, 9, 0, 0.25f, 0, -4.0f}, 3},
      {{700, 21, 60, 4, 0, 0, 0, 0}, 3},  // only the partial operation
  };
  const int option_sets[] = {0, opts_EXTEND, opts_PAD_80, opts_EXTEND | opts_PAD_80};
  std::mt19937 rng(57);
  for (const preshrink_case& t : cases) {
    const image_case& c = t.c;
    // An operation reads 128 << p bytes, so the widths in the table reach the intended partial
    // operation only with this power. Checking it keeps the cases meaningful if the horizontal
    // plan changes.
    ASSERT_EQ(preshrink_power(c), t.p) << c.in_w << " -> " << c.out_w;
    for (int options : option_sets)
      for (const std::string& set : lumora_test::runnable_kernel_sets()) {
        SCOPED_TRACE(testing::Message() << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x"
                                        << c.out_h << " opts " << options << " " << set);
        // Named so that it lives until the end of the loop body, across the comparison below; an
        // unnamed temporary would be gone before it.
        const lumora_test::kernel_set_scope forced(set);
        expect_reference_image(c, options, rng);
      }
  }
}

// do_vshrink called directly, for vrange and work-memory checks.
struct vshrink_job {
  // Builds the horizontal plan, the vertical plan and the work memory in the order they depend on
  // each other: phase 1 gives the sizes that the descriptor and work buffers are allocated from,
  // and phase 2 fills the descriptor in its aligned memory.
  vshrink_job(int in_w, int in_h, int out_w, int out_h, const float* scales, int options)
      : in(in_h, in_w),
        out(out_h, static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(out_w))) + 128),
        out_w_(out_w) {
    hscaler_dimensions hd{};
    EXPECT_EQ(analyzeHScale(hd, in_w, out_w, scales[0], scales[2], options), res_OK);
    hscaler_resource_info res{};
    buildHScalerPhase1(hd, options, res);
    // The 128 spare bytes cover what align() may skip at the front, so the full stated length
    // remains behind the aligned pointer. The work buffer below does the same.
    desc_mem.assign(res.hscaler_mem + 128, 0);
    void* dm = align(desc_mem.data());
    EXPECT_EQ(buildHScalerPhase2(hd, res, dm, res.hscaler_mem), res_OK);
    EXPECT_EQ(analyzeVScale(vp.vdims, in_h, out_h, scales[1], scales[3], options), res_OK);
    work_len = 5 * res.vshrink_buflen;
    work.assign(work_len + 128, 0);
    vp.cdesc_hscaler = static_cast<const HScalerDesc*>(dm);
    vp.options = options;
    vp.input_img = in.data();
    vp.input_img_pitch = in.pitch();
    vp.output_img = out.data();
    vp.output_img_pitch = out.pitch();
    vp.workbuf = align(work.data());
    vp.workbuf_len = work_len;
    vp.vscaler_funcp = do_vshrink;
    // The seed depends only on the input size, so two jobs of equal size hold the same picture and
    // their outputs can be compared.
    std::mt19937 rng(in_w * 7 + in_h);
    for (int r = 0; r < in_h; ++r)
      for (int x = 0; x < in_w; ++x) in.row(r)[x] = static_cast<uint8_t>(rng());
  }
  static uint8_t* align(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 127) & ~uintptr_t{127});
  }
  int run(const int* vrange) { return do_vshrink(vp, vrange, vp.workbuf); }
  std::vector<uint8_t> row(int r) { return std::vector<uint8_t>(out.row(r), out.row(r) + out_w_); }

  lumora_test::guard_page_plane in;
  lumora_test::guarded_plane out;
  int out_w_;
  std::vector<uint8_t> desc_mem;
  std::vector<uint8_t> work;
  unsigned int work_len = 0;
  // Holds raw pointers into the buffers above, so a job has to stay where it was built; a copy
  // would still point into the original.
  vscaler_parm_pack vp{};
};

TEST(VShrinkImage, RangeSliceGivesTheRowsOfTheFullRun) {
  struct width_case {
    int in_w, out_w;
    float xs, xo;
  };
  // With a pre-shrink (accumulated rows) and without (one-pass rows).
  for (const width_case& wc : {width_case{900, 314, 0.35f, 1.0f}, width_case{700, 500, 0.0f, 0.0f}})
    for (int options : {0, int{opts_EXTEND}, opts_PAD_80 | opts_XINTERLEAVE2}) {
      SCOPED_TRACE(testing::Message() << wc.in_w << " -> " << wc.out_w << " opts " << options);
      const float scales[4] = {wc.xs, 0.3f, wc.xo, 0.75f};
      vshrink_job full(wc.in_w, 70, wc.out_w, 21, scales, options);
      ASSERT_EQ(full.run(nullptr), res_OK);
      // Ranges are half open and cover the start, the middle and the end of the 21 rows, none
      // shorter than two rows.
      for (const auto& range : {std::pair{0, 2}, std::pair{1, 4}, std::pair{5, 12},
                                std::pair{19, 21}, std::pair{3, 21}}) {
        // A fresh job for each range, so that rows outside it still hold the canary fill and not
        // the result of an earlier run.
        vshrink_job part(wc.in_w, 70, wc.out_w, 21, scales, options);
        const int vr[2] = {range.first, range.second};
        ASSERT_EQ(part.run(vr), res_OK);
        for (int r = 0; r < 21; ++r) {
          if (r >= range.first && r < range.second)
            EXPECT_EQ(part.row(r), full.row(r)) << r;
          else
            EXPECT_EQ(part.row(r), std::vector<uint8_t>(wc.out_w, lumora_test::CANARY)) << r;
        }
        EXPECT_TRUE(part.out.canaries_intact(wc.out_w));
      }
    }
}

// An exact 2:1 horizontal shrink after a one-pass vertical shrink is done on
// both axes at once, without a staging row: the same bytes as the weighted
// rows then the horizontal shrink, on every kernel set, through guard-page
// input rows and canary output rows. Widths from all row-end steps to many
// whole registers with a partial last one, first taps on both sides of the
// row start, rows above and below the image, 2:1 and other vertical ratios.
TEST(VShrinkImage, ExactTwoToOneOnBothAxesInOnePass) {
  const image_case cases[] = {
      {3840, 24, 1920, 12, 0, 0, 0, 0},
      {8, 10, 4, 5, 0, 0, 0, 0},  // narrowest: row ends only
      {126, 12, 63, 6, 0, 0, 0, 0},
      {258, 12, 129, 6, 0, 0, 0, 0},
      {386, 12, 193, 4, 0, 0, 0, 0},            // 3:1 vertically
      {1001, 20, 500, 10, 0.5f, 0, -9.0f, 0},   // odd width, taps left of the row
      {1001, 20, 500, 10, 0.5f, 0, 13.75f, 0},  // taps right of the row
      {640, 30, 320, 20, 0, 0, 0, 0},           // 1.5:1 vertically
      {700, 16, 350, 8, 0, 0.5f, 0, -3.5f},     // rows above the image
      {700, 16, 350, 8, 0, 0.5f, 0, 4.25f},     // rows below the image
      {512, 9, 256, 4, 0, 0.4f, 0, -6.0f},      // mostly above: whole edge rows
  };
  const int option_sets[] = {0, opts_EXTEND, opts_PAD_80, opts_EXTEND | opts_PAD_80,
                             opts_EXTEND | opts_VFLIP};
  std::mt19937 rng(77);
  for (const image_case& c : cases) {
    const float scales[4] = {c.xs, c.ys, c.xo, c.yo};
    ASSERT_EQ(preshrink_power(c), 0) << c.in_w;
    // Confirms that the plan picked the 4-tap 2:1 shrink; otherwise the images could match through
    // another path. The temporary job lives to the end of the full expression, long enough for its
    // descriptor to be read.
    EXPECT_EQ(
        vshrink_job(c.in_w, c.in_h, c.out_w, c.out_h, scales, 0).vp.cdesc_hscaler->shrink_2to1.taps,
        4)
        << c.in_w << " -> " << c.out_w;
    for (int options : option_sets)
      for (const std::string& set : lumora_test::runnable_kernel_sets()) {
        SCOPED_TRACE(testing::Message()
                     << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h
                     << " offsets " << c.xo << ", " << c.yo << " opts " << options << " " << set);
        const lumora_test::kernel_set_scope forced(set);
        expect_reference_image(c, options, rng);
      }
  }
}

TEST(VShrinkImage, BadInputWritesNothing) {
  const float scales[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  vshrink_job job(640, 40, 300, 20, scales, 0);
  // A range of one row is refused, and so is one that ends at 21 when there are only 20 output
  // rows.
  const int one_row[2] = {3, 4};
  EXPECT_EQ(job.run(one_row), res_INTERNAL_ERR);
  const int outside[2] = {3, 21};
  EXPECT_EQ(job.run(outside), res_INTERNAL_ERR);
  job.vp.workbuf_len = job.work_len - 1;
  EXPECT_EQ(job.run(nullptr), res_BADMEMBUF);
  // The length is restored first, so that the next refusal comes from the row count and not from
  // the short work buffer.
  job.vp.workbuf_len = job.work_len;
  job.vp.vdims.inwid = 1;
  EXPECT_EQ(job.run(nullptr), res_INTERNAL_ERR);
  // Width 0 means that even the first byte of each output row must still be a canary.
  EXPECT_TRUE(job.out.canaries_intact(0));
}

TEST(VShrinkImage, RandomAcceptedGeometries) {
  std::mt19937 rng(2024);
  const int option_bits[] = {opts_EXTEND,       opts_PAD_80, opts_CENTER,
                             opts_420CHROMA,    opts_NOLOOP, opts_COMPLIANT,
                             opts_XINTERLEAVE2, opts_VFLIP,  opts_CUBIC};
  int checked = 0;
  for (int iter = 0; iter < 400; ++iter) {
    int options = 0;
    for (int b : option_bits)
      if (rng() % 3 == 0) options |= b;
    auto ratio = [&] {
      // Ratios run from just above 1 to about 15.3, since the draw is at most 1000000 / 2^20, or
      // 0.954.
      return 1.0 + std::ldexp(static_cast<double>(rng() % 1000000 + 1), -20) * 15.0;
    };
    const double rx = rng() % 4 == 0 ? 1.0 : ratio();
    const double ry = ratio();
    int in_w = 4 + static_cast<int>(rng() % 2500);
    const int in_h = 4 + static_cast<int>(rng() % 150);
    int out_w = std::max(4, static_cast<int>(in_w / rx));
    int out_h = std::max(4, static_cast<int>(in_h / ry));
    float scales[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (rng() % 2) {
      scales[1] = static_cast<float>(1.0 / ry);
      // Vertical offsets span -20 to 20 rows in steps of 0.01, so short images are often partly or
      // wholly outside the output. The horizontal ones below span -10 to 10.
      scales[3] = static_cast<float>(static_cast<int>(rng() % 4001) - 2000) / 100.0f;
    }
    if (rx > 1.0 && rng() % 2) {
      scales[0] = static_cast<float>(1.0 / rx);
      scales[2] = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 100.0f;
    }
    if (options & opts_XINTERLEAVE2) {
      in_w += in_w & 1;
      out_w += out_w & 1;
    }
    // Only shrinks and crop-free copies have a reference here.
    const int need = zebScalerDirect(in_w, in_h, nullptr, 0, out_w, out_h, nullptr, 0, scales,
                                     options, nullptr, 0);
    if (need < 0) continue;
    hscaler_dimensions hd{};
    // The offset counts only when a scale is given and centring is off, so it is zeroed here to
    // get the same plan as the scaler.
    analyzeHScale(hd, in_w, out_w, scales[0],
                  (options & opts_CENTER) || scales[0] == 0.0f ? 0.0f : scales[2], options);
    hscaler_resource_info res{};
    buildHScalerPhase1(hd, options, res);
    scaler_dimensions vd{};
    analyzeVScale(vd, in_h, out_h, scales[1],
                  (options & opts_CENTER) || scales[1] == 0.0f ? 0.0f : scales[3], options);
    // Leaves out geometries that do not shrink vertically, such as a 4-row input whose output is
    // held at the 4-row minimum.
    if (checkIfUnity(vd, nullptr, options & ~opts_XINTERLEAVE2) || vd.scale_frac <= ONE) continue;
    if (res.scaler_mode == mode_zoom) continue;
    if (res.scaler_mode == mode_unity && (res.ugp.left_crop != 0 || res.ugp.right_crop < 0))
      continue;
    SCOPED_TRACE(testing::Message() << in_w << "x" << in_h << " -> " << out_w << "x" << out_h
                                    << " scales " << scales[0] << " " << scales[1] << " "
                                    << scales[2] << " " << scales[3] << " opts " << options);
    std::vector<uint8_t> img(static_cast<size_t>(in_w) * in_h);
    for (auto& v : img) v = static_cast<uint8_t>(rng());
    int result = 0;
    bool ok = false;
    const std::vector<uint8_t> got =
        scaler_harness::scale_image(in_w, in_h, out_w, out_h, scales, options, img, result, ok);
    // A bad-scale result is still allowed at this point, but such a case is not compared or
    // counted.
    ASSERT_TRUE(result == res_OK || result == res_BADSCALEPARM) << result;
    EXPECT_TRUE(ok);
    if (result == res_OK) {
      ++checked;
      EXPECT_EQ(got, shrink_ref::vshrink_image(img, in_w, in_h, out_w, out_h, scales, options));
    }
  }
  // Guards against the skips above quietly discarding nearly all of the 400 draws.
  EXPECT_GT(checked, 100);
}

}  // namespace
