/*
 * Checks the horizontal pre-shrink by 2, 4 or 8 that psptrs[p] applies to a row, p being the power
 * of two. Each test fills a preshrink_parms through make_parms, and the tests that run a row hand
 * it to the table entry with the input and output pointers. Results are compared with
 * shrink_ref::preshrink, with sums written out for the row's ends, or with constants. Power 0
 * hands back its input pointer instead of the output, so run_prescale suits only powers 1 to 3.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hscaler/shrink_reference.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_preshrink_funcs.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"

using namespace zeb_scaler;

namespace {

// Divides by 2^p and rounds up: 301 at p = 1 gives (300 >> 1) + 1 = 151. Two interleaved channels
// round up further to whole pairs: 2050 at p = 3 gives 256 + 2 = 258, not 257.
int preshrunk_width(int inwid, int p, int options) {
  if (options & opts_XINTERLEAVE2) return (((inwid - 1) >> p) + 2) & ~1;
  return ((inwid - 1) >> p) + 1;
}

preshrink_parms make_parms(int p, int inwid, int options) {
  preshrink_parms ps{};
  ps.setup(p, inwid, preshrunk_width(inwid, p, options), options);
  return ps;
}

TEST(Preshrink, SetupValues) {
  struct row_t {
    int p, inwid, options;
    int full_vec_ops, output_vecs, final_extra, extend_flag_R;
    uint32_t xdelt;
    int dealn;
  };
  // A full step takes 128 << p input bytes: 301 at p = 1 is one step of 256 with 45 left in
  // final_extra, and its 151 outputs need two vectors. A longer remainder, such as 400 - 256 =
  // 144, counts as another full step and leaves final_extra at 0. In these rows extend_flag_R is
  // nonzero only where a remainder is left.
  const row_t rows[] = {
      {1, 300, 0, 1, 2, 44, 0, 0, -1},
      {1, 301, opts_EXTEND, 1, 2, 45, 2, 0, -1},
      {1, 301, opts_PAD_80, 1, 2, 45, 1, 0, -1},
      {1, 400, 0, 2, 2, 0, 0, 0, -1},
      {2, 1000, 0, 2, 2, 0, 0, 0, -1},
      {2, 1001, opts_EXTEND, 1, 2, 489, 2, 0x03020100u, -1},
      {3, 2050, opts_EXTEND, 2, 3, 2, 2, 0x07060504u ^ 0x01010101u, -1},
      {3, 2048, opts_XINTERLEAVE2, 2, 2, 0, 0, 0, -2},
      {0, 640, opts_EXTEND, 5, 5, 0, 0, 0, -1},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << "p=" << r.p << " inwid=" << r.inwid);
    const preshrink_parms ps = make_parms(r.p, r.inwid, r.options);
    EXPECT_EQ(ps.full_vec_ops, r.full_vec_ops);
    EXPECT_EQ(ps.output_vecs, r.output_vecs);
    EXPECT_EQ(ps.final_extra, r.final_extra);
    EXPECT_EQ(ps.extend_flag_R, r.extend_flag_R);
    EXPECT_EQ(ps.xdelt, r.xdelt);
    EXPECT_EQ(ps.dealn, r.dealn);
    // Follows the option alone, so it is 1 even for the 640 row, whose extend_flag_R is 0.
    EXPECT_EQ(ps.extend_flag, (r.options & opts_EXTEND) ? 1 : 0);
  }
  EXPECT_EQ(make_parms(1, 300, opts_PAD_80).pad_val, 0x80);
}

// Runs one row of `inwid` bytes through hprescale_func<p>: the input row ends
// at a guard page, the output is a canary plane.
std::vector<uint8_t> run_prescale(const std::vector<uint8_t>& row, int p, int options,
                                  bool& canaries_ok) {
  const int inwid = static_cast<int>(row.size());
  lumora_test::guard_page_plane in(1, inwid);
  std::copy(row.begin(), row.end(), in.row(0));
  const preshrink_parms ps = make_parms(p, inwid, options);
  // One vector more than the kernel may fill, so that an overrun lands in canary bytes.
  lumora_test::guarded_plane out(1, NVEC * (ps.output_vecs + 1));
  const uint8_t* res = psptrs[p](ps, in.row(0), out.row(0));
  EXPECT_EQ(res, out.row(0));
  // Output is written in whole vectors, so bytes between the w results and the end of the last
  // vector may change; the canaries count only from there.
  canaries_ok = out.canaries_intact(NVEC * ps.output_vecs);
  const int w = preshrunk_width(inwid, p, options);
  return std::vector<uint8_t>(out.row(0), out.row(0) + w);
}

TEST(Preshrink, RowsMatchFilterFormulas) {
  std::mt19937 rng(7);
  const int widths[] = {4,   127, 128,  129,  255,  256,  300,  301,  383, 385,
                        400, 513, 1000, 1001, 1023, 1026, 2050, 2047, 3001};
  const int option_sets[] = {0,
                             opts_EXTEND,
                             opts_PAD_80,
                             opts_EXTEND | opts_PAD_80,
                             opts_XINTERLEAVE2,
                             opts_XINTERLEAVE2 | opts_EXTEND,
                             opts_XINTERLEAVE2 | opts_PAD_80};
  for (int p = 1; p <= 3; ++p)
    for (int w0 : widths)
      for (int options : option_sets) {
        // Interleaved rows must hold whole pairs, so odd widths go up by one: 301 becomes 302.
        const int w = (options & opts_XINTERLEAVE2) ? (w0 + 1) & ~1 : w0;
        SCOPED_TRACE(testing::Message() << "p=" << p << " w=" << w << " opts=" << options);
        std::vector<uint8_t> row(static_cast<size_t>(w));
        for (auto& b : row) b = static_cast<uint8_t>(rng());
        bool canaries_ok = false;
        const std::vector<uint8_t> got = run_prescale(row, p, options, canaries_ok);
        EXPECT_TRUE(canaries_ok);
        EXPECT_EQ(got, shrink_ref::preshrink(row.data(), w, p, options));
      }
}

// Output 150 is centred on sample 300, the last one, so its right neighbour comes from the edge
// rule. With row[299] = 66 and row[300] = 103, EXTEND repeats 103 and gives 377 >> 2 = 94, while
// PAD_80 takes 128 and gives 402 >> 2 = 100. With no option the missing neighbour counts as 0.
TEST(Preshrink, EdgeSamplesOfTwoToOne) {
  std::vector<uint8_t> row(301);
  for (int i = 0; i < 301; ++i) row[i] = static_cast<uint8_t>(i * 37 + 11);
  bool ok = false;
  const std::vector<uint8_t> ext = run_prescale(row, 1, opts_EXTEND, ok);
  EXPECT_EQ(ext[150], (row[299] + 3 * row[300] + 2) >> 2);
  EXPECT_EQ(ext[0], (3 * row[0] + row[1] + 2) >> 2);
  const std::vector<uint8_t> pad = run_prescale(row, 1, opts_PAD_80, ok);
  EXPECT_EQ(pad[150], (row[299] + 2 * row[300] + 0x80 + 2) >> 2);
  const std::vector<uint8_t> zero = run_prescale(row, 1, 0, ok);
  EXPECT_EQ(zero[0], (2 * row[0] + row[1] + 2) >> 2);
}

// One channel is all 0 and the other all 255, so a sample taken from the wrong channel shows up as
// a changed value. EXTEND keeps the ends exact too, as each channel then repeats its own edge
// sample.
TEST(Preshrink, ChannelsOfAnInterleavedRowStayApart) {
  std::vector<uint8_t> row(2048);
  for (int i = 0; i < 2048; ++i) row[i] = (i % 2) ? 255 : 0;
  bool ok = false;
  const std::vector<uint8_t> got = run_prescale(row, 3, opts_XINTERLEAVE2 | opts_EXTEND, ok);
  ASSERT_EQ(got.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(got[i], (i % 2) ? 255 : 0) << i;
}

TEST(Preshrink, PowerZeroReturnsItsInput) {
  lumora_test::guarded_plane out(1, 256);
  alignas(128) uint8_t in[256] = {1, 2, 3};
  const preshrink_parms ps = make_parms(0, 256, 0);
  // Compares pointers, not bytes: the input itself must come back, and the check below wants the
  // output row untouched from its first byte.
  EXPECT_EQ(psptrs[0](ps, in, out.row(0)), in);
  EXPECT_TRUE(out.canaries_intact(0));
}

}  // namespace
