/*
 * Checks vertical zoom, bilinear and cubic, against a plain per-sample model, at three levels:
 * whole planes through zebScalerDirect, the vertical routines called directly, and the row
 * kernels. The model first scales each input row horizontally and then blends those rows in
 * expected_vzoom, which repeats the fixed-point phase arithmetic one output row at a time. Guard
 * pages end the input, and canaries or 0x5A bytes surround the output and work memory, so overruns
 * are caught along with wrong values. The direct tests build a horizontal descriptor and the
 * vertical dimensions first, since the routines need both, and then alter single fields to reach
 * ranges, refusals and short inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_vscaler.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "zoom_reference.h"

using namespace zeb_scaler;
using namespace zeb_vscale_local;
using lumora_test::test_sample;

namespace {

using rows_t = std::vector<std::vector<uint8_t>>;

// Output rows from the vertical rules over the horizontally scaled rows h.
rows_t expected_vzoom(const scaler_dimensions& vd, const rows_t& h, int opts) {
  const bool cub = opts & opts_CUBIC;
  const int ih = vd.inwid;
  // The width is taken from the first row, so h must hold at least one row, and vd.inwid must not
  // exceed the number of rows in h.
  const size_t w = h[0].size();
  const std::vector<uint8_t> pad(w, (opts & opts_PAD_80) ? 0x80 : 0);
  const std::vector<uint8_t>& top = (opts & opts_EXTEND) ? h[0] : pad;
  const std::vector<uint8_t>& bot = (opts & opts_EXTEND) ? h[ih - 1] : pad;
  // Any row number is accepted: those above the image give top and those below give bot. The
  // explicit reference return type avoids copying a whole row for each sample.
  auto row = [&](int64_t i) -> const std::vector<uint8_t>& {
    return i < 0 ? top : i >= ih ? bot : h[static_cast<size_t>(i)];
  };
  // Rounds the step from 32 to 22 fraction bits, so 1 << 22 is one input row. For a 2x zoom
  // scale_frac is 1 << 31 and the step becomes 1 << 21, half a row.
  const int64_t step = static_cast<int64_t>(((vd.scale_frac >> 9) + 1) >> 1);
  rows_t out;
  for (int r = 0; r < vd.outwid; ++r) {
    // Adding 1 << 15 rounds the position to the nearest 1/64 row, since bits 16 to 21 are the
    // blend fraction. A start of -0.25 row is -1048576 here; with the rounding it is -1015808,
    // which gives f = 48 and ip = -1, so row 0 takes 16/64 of the fill and 48/64 of the first
    // image row.
    const int64_t phase = (vd.leftphase_frac >> 10) + r * step + (1 << 15);
    const int f = static_cast<int>((phase >> 16) & 63);
    const int64_t ip = phase >> 22;
    std::vector<uint8_t> o(w);
    if (!cub) {
      for (size_t x = 0; x < w; ++x)
        o[x] = static_cast<uint8_t>(lumora_test::bilinear(row(ip)[x], row(ip + 1)[x], f));
    } else if (ip - 1 <= -3) {
      // The taps are ip - 1 to ip + 2. With the first at -3 the last one is row 0, yet the rule
      // gives the plain top row and drops that share, so the model must not blend here.
      o = top;
    } else if (ip - 1 >= ih - 1) {
      // The same cut at the bottom: once the first tap is the last image row or lies below it, the
      // output is the plain bottom row.
      o = bot;
    } else {
      for (size_t x = 0; x < w; ++x) {
        // Taps outside the image are replaced one at a time, so a row near an edge can blend fill
        // and image rows.
        const int v[4] = {row(ip - 1)[x], row(ip)[x], row(ip + 1)[x], row(ip + 2)[x]};
        o[x] = static_cast<uint8_t>(lumora_test::cubic(v, f));
      }
    }
    out.push_back(std::move(o));
  }
  return out;
}

// Input and output sizes, then scales and offsets in the order x, y. A scale is output per input,
// and 0 leaves it to be derived from the sizes.
struct scale_case {
  int iw, ih, ow, oh;
  float xs, ys, xo, yo;
  int opts;
};

// The whole plane through the public entry, with the work memory of the
// queried size guarded at its end; input rows end at guard pages.
void check_plane(const scale_case& c) {
  SCOPED_TRACE(::testing::Message()
               << c.iw << "x" << c.ih << " -> " << c.ow << "x" << c.oh << " opts " << c.opts
               << " scales " << c.xs << "," << c.ys << "," << c.xo << "," << c.yo);
  const float scales[4] = {c.xs, c.ys, c.xo, c.yo};
  lumora_test::guard_page_plane in(c.ih, c.iw);
  for (int r = 0; r < c.ih; ++r)
    for (int x = 0; x < c.iw; ++x) in.row(r)[x] = test_sample(r, x);
  // Rounding up to whole vectors and adding 128 leaves spare bytes beside each row for the
  // canaries to watch.
  const int opitch = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(c.ow))) + 128;
  lumora_test::guarded_plane out(c.oh, opitch);

  // A null input with no work memory makes this a query: the positive result is the number of
  // bytes the real call needs.
  const int need = zebScalerDirect(c.iw, c.ih, nullptr, in.pitch(), c.ow, c.oh, out.data(), opitch,
                                   scales, c.opts, nullptr, 0);
  ASSERT_GT(need, 0);
  // Of the 512 extra bytes, up to 127 go to aligning the start and 256 are checked after the end,
  // so the check stays inside the vector.
  std::vector<uint8_t> work(static_cast<size_t>(need) + 512, 0x5A);
  auto* wb = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(work.data()) + 127) &
                                        ~uintptr_t{127});
  // The length passed is exactly the queried size, so a query that returned too little would show
  // up here as an error or an overrun.
  ASSERT_EQ(zebScalerDirect(c.iw, c.ih, in.data(), in.pitch(), c.ow, c.oh, out.data(), opitch,
                            scales, c.opts, wb, static_cast<unsigned int>(need)),
            res_OK);
  for (int i = need; i < need + 256; ++i) ASSERT_EQ(wb[i], 0x5A) << "work memory overrun";
  EXPECT_TRUE(out.canaries_intact(c.ow));

  // An offset counts only when its scale is given, and opts_CENTER cancels the horizontal offset
  // but not the vertical one. The analysis below must be fed the same values, or the model would
  // describe a different picture.
  const float hs = c.xs, hoff = (c.opts & opts_CENTER) || c.xs == 0 ? 0.0f : c.xo;
  const float vs = c.ys, voff = c.ys == 0 ? 0.0f : c.yo;
  hscaler_dimensions hd{};
  ASSERT_EQ(analyzeHScale(hd, c.iw, c.ow, hs, hoff, c.opts), res_OK);
  scaler_dimensions vd{};
  ASSERT_EQ(analyzeVScale(vd, c.ih, c.oh, vs, voff, c.opts), res_OK);
  // Axes that are copies shifted by whole samples take the unity path.
  const bool extend = c.opts & opts_EXTEND;
  const uint8_t pad = (c.opts & opts_PAD_80) ? 0x80 : 0;
  unity_gain_parms hu{}, vu{};
  const bool h_unity = checkIfUnity(hd, &hu, c.opts);
  rows_t h;
  for (int r = 0; r < c.ih; ++r) {
    if (h_unity) {
      std::vector<uint8_t> row(static_cast<size_t>(c.ow));
      for (int x = 0; x < c.ow; ++x) {
        // For a copy, output sample x comes from input sample x + left_crop. Outside the row it is
        // the nearest end sample with opts_EXTEND and the padding byte otherwise.
        const int i = x + hu.left_crop;
        row[x] = i >= 0 && i < c.iw ? in.row(r)[i]
                 : extend           ? in.row(r)[std::clamp(i, 0, c.iw - 1)]
                                    : pad;
      }
      h.push_back(std::move(row));
    } else {
      h.push_back(lumora_test::expected_hzoom_row(hd, in.row(r), c.opts));
    }
  }
  rows_t want;
  // A vertical copy picks rows by the same shifted index and skips expected_vzoom, because no
  // blending takes place.
  if (checkIfUnity(vd, &vu, 0)) {
    for (int r = 0; r < c.oh; ++r) {
      const int i = r + vu.left_crop;
      want.push_back(i >= 0 && i < c.ih ? h[i]
                     : extend           ? h[std::clamp(i, 0, c.ih - 1)]
                                        : std::vector<uint8_t>(static_cast<size_t>(c.ow), pad));
    }
  } else {
    want = expected_vzoom(vd, h, c.opts);
  }
  // Comparison stops after four bad rows, which keeps the output readable when a whole plane is
  // wrong.
  int bad = 0;
  for (int r = 0; r < c.oh && bad < 4; ++r) {
    // want is in image order, so for a bottom-up plane the rows are fetched from the end.
    const uint8_t* got = (c.opts & opts_VFLIP) ? out.row(c.oh - 1 - r) : out.row(r);
    if (std::memcmp(got, want[r].data(), static_cast<size_t>(c.ow)) != 0) {
      // The search needs no bound, because memcmp has already found a difference within the width.
      int x = 0;
      while (got[x] == want[r][x]) ++x;
      ADD_FAILURE() << "row " << r << " byte " << x << ": " << int(got[x]) << " vs "
                    << int(want[r][x]);
      ++bad;
    }
  }
}

TEST(VZoomEndToEnd, PlanesMatchPerSampleFormula) {
  constexpr int X2 = opts_XINTERLEAVE2, EXT = opts_EXTEND, P80 = opts_PAD_80, CUB = opts_CUBIC;
  // Rows with equal sizes on one axis pair a copy with a zoom on the other. The case with scale
  // 2.0 and offset 20 steps half a row at a time, so it reaches row 30, just below the image, at
  // output row 20 and ends on a long run of bottom rows.
  const scale_case cases[] = {
      {320, 90, 480, 135, 0, 0, 0, 0, 0},
      {320, 90, 480, 135, 0, 0, 0, 0, CUB},
      {320, 90, 480, 135, 0, 0, 0, 0, CUB | EXT},
      {64, 24, 128, 48, 0, 0, 0, 0, P80},
      {64, 24, 128, 48, 0, 0, 0, 0, CUB | P80},
      {300, 20, 300, 50, 0, 0, 0, 0, EXT},
      {300, 20, 300, 50, 0, 0, 0, 0, CUB},
      {300, 20, 450, 20, 0, 0, 0, 0, CUB | EXT},
      {200, 30, 500, 77, 2.5f, 2.5f, -1.3f, 0.7f, EXT},
      {200, 30, 500, 77, 2.5f, 2.5f, -1.3f, 0.7f, CUB | P80},
      {200, 30, 500, 77, 2.5f, 2.0f, 3.3f, -1.9f, CUB | P80},
      {200, 30, 500, 77, 2.5f, 2.0f, 3.3f, 20.0f, CUB | EXT},
      {200, 30, 500, 77, 2.5f, 3.0f, 3.3f, -3.0f, P80 | opts_VFLIP},
      {256, 5, 600, 64, 0, 0, 0, 0, CUB | EXT},
      {256, 4, 600, 9, 0, 0, 0, 0, CUB},
      {256, 4, 600, 9, 0, 0, 0, 0, EXT},
      {256, 4, 600, 200, 0, 0, 0, 0, 0},
      {240, 40, 400, 41, 0, 0, 0, 0, X2 | EXT},
      {240, 40, 400, 41, 0, 1.0f, 0, 0.5f, CUB},
  };
  for (const scale_case& c : cases) check_plane(c);
}

// Random vertical (and horizontal) zooms and offsets with a fixed seed.
TEST(VZoomEndToEnd, RandomGeometries) {
  // A fixed linear congruential sequence gives the same cases on each run. The draws are taken in
  // order, so adding or removing one changes all the later cases.
  uint32_t state = 777;
  auto next = [&](uint32_t n) {
    // Unsigned overflow wraps, as the generator needs. The low bits of such a generator repeat
    // quickly, so the lowest eight are dropped.
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % n);
  };
  const int option_sets[] = {0,
                             opts_EXTEND,
                             opts_PAD_80,
                             opts_CUBIC,
                             opts_CUBIC | opts_EXTEND,
                             opts_CUBIC | opts_PAD_80 | opts_VFLIP};
  for (int i = 0; i < 80; ++i) {
    scale_case c{};
    c.iw = 4 + next(300);
    // Every third case has just 4 to 11 rows, where the edge rules touch a large part of the
    // output.
    c.ih = 4 + next(i % 3 == 0 ? 8 : 60);
    c.ow = c.iw + next(3 * c.iw);
    c.oh = c.ih + next(std::min(3 * c.ih, 200));
    c.opts = option_sets[next(6)];
    if (i % 2) {
      // Odd cases set their own vertical scale, 0.5 to 1.49 times the size ratio but not below 1,
      // so it never becomes a shrink. The offset runs from -8.00 to 7.99 rows, which can start
      // well outside a short image.
      c.ys = std::max(
          1.0f, static_cast<float>(c.oh) / static_cast<float>(c.ih) * (0.5f + next(100) / 100.0f));
      c.yo = static_cast<float>(next(1600) - 800) / 100.0f;
    }
    check_plane(c);
  }
}

// A horizontal shrink (with and without pre-shrink) under the vertical zoom:
// the rows the vertical rules blend are those the built horizontal pass
// produces; and a horizontal zoom under a vertical shrink still succeeds
// within its buffers.
TEST(VZoomEndToEnd, CombinesWithHorizontalShrink) {
  for (auto [iw, ow, opts] : {std::tuple{1920, 300, int{opts_CUBIC}},
                              {700, 500, int{opts_EXTEND}},
                              {1000, 333, opts_PAD_80}}) {
    const int ih = 20, oh = 57;
    lumora_test::guard_page_plane in(ih, iw);
    for (int r = 0; r < ih; ++r)
      for (int x = 0; x < iw; ++x) in.row(r)[x] = test_sample(r, x, 9);
    const int opitch = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(ow))) + 128;
    lumora_test::guarded_plane out(oh, opitch);
    // Null scales take both ratios from the sizes, and the input is given, so this is a real run
    // and not a query even though no work memory is passed.
    ASSERT_EQ(zebScalerDirect(iw, ih, in.data(), in.pitch(), ow, oh, out.data(), opitch, nullptr,
                              opts, nullptr, 0),
              res_OK);
    EXPECT_TRUE(out.canaries_intact(ow));

    std::vector<uint8_t> mem(256 * 1024);
    auto* m = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mem.data()) + 127) &
                                         ~uintptr_t{127});
    // Of the 256 KiB, 250 KiB are offered, which leaves more than the 127 bytes that alignment can
    // use up.
    ASSERT_EQ(buildHScaler(iw, ow, 0, 0, m, 250 * 1024, opts), res_OK);
    const auto& d = *reinterpret_cast<const HScalerDesc*>(m);
    std::vector<uint8_t> rowbuf(d.get_full_mem_out_width() + 128);
    auto* rb = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rowbuf.data()) + 127) &
                                          ~uintptr_t{127});
    rows_t h;
    for (int r = 0; r < ih; ++r) {
      // The row function takes two input and two output rows. Passing the same pair twice runs it
      // for a single row.
      d.fullrow_exec_func(&d, in.row(r), in.row(r), rb, rb);
      // Only the first ow bytes are kept. The buffer is larger because the pass may store past the
      // visible width.
      h.emplace_back(rb, rb + ow);
    }
    scaler_dimensions vd{};
    ASSERT_EQ(analyzeVScale(vd, ih, oh, 0, 0, opts), res_OK);
    const rows_t want = expected_vzoom(vd, h, opts);
    for (int r = 0; r < oh; ++r)
      EXPECT_EQ(std::memcmp(out.row(r), want[r].data(), static_cast<size_t>(ow)), 0)
          << iw << " " << r;

    // The opposite mix: the first ow columns are widened to 1000 while 20 rows shrink to 10. Only
    // success and the canaries are checked here, not the values.
    lumora_test::guarded_plane out2(ih / 2, 1024 + 128);
    EXPECT_EQ(zebScalerDirect(ow, ih, in.data(), in.pitch(), 1000, ih / 2, out2.data(), 1024 + 128,
                              nullptr, opts, nullptr, 0),
              res_OK);
    EXPECT_TRUE(out2.canaries_intact(1000));
  }
}

TEST(VZoomEndToEnd, QuerySizesAndRefusedGeometries) {
  // Descriptor of 4480 bytes and 4 (bilinear) or 10 (cubic) rows of 1920.
  EXPECT_EQ(
      zebScalerDirect(1280, 720, nullptr, 1280, 1920, 1080, nullptr, 1920, nullptr, 0, nullptr, 0),
      4480 + 4 * 1920);
  // For cubic the descriptor part counts as 10240 bytes, so the total is 29440, against 12160 for
  // bilinear.
  EXPECT_EQ(zebScalerDirect(1280, 720, nullptr, 1280, 1920, 1080, nullptr, 1920, nullptr,
                            opts_CUBIC, nullptr, 0),
            10240 + 10 * 1920);
  // Start 13 samples left, and a row that ends left of input sample 1:
  // refused before anything is written.
  lumora_test::guard_page_plane in(8, 256);
  const float far_left[4] = {2.0f, 2.0f, -13.0f, 0.0f};
  // At scale 64 the 200 output samples span only about 3.1 input samples, so a row starting at -11
  // ends near -7.9 and never reaches the image.
  const float ends_left[4] = {64.0f, 2.0f, -11.0f, 0.0f};
  for (const float* sc : {far_left, ends_left}) {
    lumora_test::guarded_plane out(8, 256);
    EXPECT_EQ(
        zebScalerDirect(256, 8, in.data(), in.pitch(), 200, 8, out.data(), 256, sc, 0, nullptr, 0),
        res_BADSCALEPARM);
    // The canaries are checked with width 0: a refused call may not change a byte even inside the
    // rows.
    EXPECT_TRUE(out.canaries_intact(0));
  }
}

// Rows of constant value v_k per row k.
struct const_rows {
  // Holds at most five rows. Rows without a value stay uninitialised, so a test may pass only rows
  // it has listed.
  alignas(128) uint8_t r[5][256];
  const_rows(std::initializer_list<int> v) {
    int k = 0;
    for (int x : v) std::memset(r[k++], x, sizeof r[0]);
  }
};

// Packs the four bytes at table entry f into the single word that the cubic kernels take. memcpy
// keeps them in memory order and needs no alignment.
uint32_t cubic_word(int f) {
  uint32_t w;
  std::memcpy(&w, CubicScaleCoeffs[f], 4);
  return w;
}

TEST(VZoomKernels, WorkedValuesAndExactWidth) {
  const_rows b{200, 100};
  // The blend is ((64 - f) * 200 + f * 100 + 32) >> 6. For f = 1 that is 12732 >> 6 = 198, and for
  // f = 32 it is 9632 >> 6 = 150, so a half is cut off after the rounding term is added.
  for (auto [f, want] : {std::pair{32, 150}, {1, 198}, {0, 200}}) {
    lumora_test::guarded_plane out(1, 256);
    vscale_one_row_2tap(200, f, b.r[0], b.r[1], out.row(0));
    EXPECT_TRUE(out.canaries_intact(200));
    EXPECT_EQ(out.row(0)[0], want);
    // Byte 199 is the last one of the 200, where a kernel working in whole vectors has to handle a
    // partial one.
    EXPECT_EQ(out.row(0)[199], want);
  }
  struct cubic_case {
    int f;
    std::initializer_list<int> rows;
    int want;
  };
  // A quarter of the way from 20 to 30 is 22.5 and gives 23. The two cases with 255 and 0 in
  // opposite places overshoot the byte range and must clamp to 255 and 0, not wrap. Fraction 0
  // returns the second row unchanged.
  for (const cubic_case& c : {cubic_case{16, {10, 20, 30, 40}, 23},
                              {32, {0, 0, 255, 255}, 128},
                              {32, {0, 255, 255, 0}, 255},
                              {32, {255, 0, 0, 255}, 0},
                              {0, {9, 77, 3, 1}, 77}}) {
    const_rows k(c.rows);
    lumora_test::guarded_plane out(1, 256);
    // Width 129 is one byte more than 128, so the last byte checked stands alone after the full
    // vectors.
    vscale_one_row_4tap(129, cubic_word(c.f), k.r[0], k.r[1], k.r[2], k.r[3], out.row(0));
    EXPECT_TRUE(out.canaries_intact(129));
    EXPECT_EQ(out.row(0)[0], c.want) << c.f;
    EXPECT_EQ(out.row(0)[128], c.want) << c.f;
  }
}

TEST(VZoomKernels, TwoRowFormsAgreeWithOneRowForms) {
  alignas(128) uint8_t in[4][384];
  for (int k = 0; k < 4; ++k)
    for (int x = 0; x < 384; ++x) in[k][x] = test_sample(k, x);
  // The widths are one row of 128 bytes, one that ends inside a vector, and one that fills the
  // whole pitch.
  for (int width : {128, 300, 384}) {
    lumora_test::guarded_plane one(2, 384), two(2, 384);
    vscale_one_row_2tap(width, 5, in[0], in[1], one.row(0));
    vscale_one_row_2tap(width, 40, in[0], in[1], one.row(1));
    vscale_two_row_2tap(width, 5, 40, in[0], in[1], two.row(0), two.row(1));
    // The rows lie back to back at a pitch of 384, so one comparison covers both rows and also the
    // untouched bytes past the width.
    EXPECT_EQ(std::memcmp(one.row(0), two.row(0), 2 * 384), 0) << width;
    EXPECT_TRUE(two.canaries_intact(width));
    vscale_one_row_4tap(width, cubic_word(7), in[0], in[1], in[2], in[3], one.row(0));
    vscale_one_row_4tap(width, cubic_word(50), in[0], in[1], in[2], in[3], one.row(1));
    vscale_two_row_4tap(width, cubic_word(7), cubic_word(50), in[0], in[1], in[2], in[3],
                        two.row(0), two.row(1));
    EXPECT_EQ(std::memcmp(one.row(0), two.row(0), 2 * 384), 0) << width;
    EXPECT_TRUE(two.canaries_intact(width));
  }
}

// A vertical routine set up by hand around a built horizontal descriptor.
struct vzoom_setup {
  // parms points into these two buffers and into the input plane, so they must not be resized or
  // freed while a routine runs.
  std::vector<uint8_t> desc_mem, work_mem;
  lumora_test::guard_page_plane in;
  vscaler_parm_pack parms{};
  int pitch;

  vzoom_setup(int iw, int ih, int ow, int oh, float ys, float yo, int opts)
      : in(ih, iw), pitch(static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(ow)))) {
    hscaler_dimensions hd{};
    EXPECT_EQ(analyzeHScale(hd, iw, ow, 0, 0, opts), res_OK);
    hscaler_resource_info plan{};
    buildHScalerPhase1(hd, opts, plan);
    // The extra 128 bytes let aligned() move the start up by as much as 127 and still leave the
    // planned size behind it.
    desc_mem.assign(plan.hscaler_mem + 128, 0);
    EXPECT_EQ(buildHScalerPhase2(hd, plan, aligned(desc_mem), plan.hscaler_mem), res_OK);
    EXPECT_EQ(analyzeVScale(parms.vdims, ih, oh, ys, yo, opts), res_OK);
    for (int r = 0; r < ih; ++r)
      for (int x = 0; x < iw; ++x) in.row(r)[x] = test_sample(r, x, 5);
    // The descriptor was built at the aligned address, so the same rounding must be used again to
    // find it.
    parms.cdesc_hscaler = reinterpret_cast<const HScalerDesc*>(aligned(desc_mem));
    parms.options = opts;
    parms.input_img = in.data();
    parms.input_img_pitch = in.pitch();
    parms.output_img_pitch = pitch;
    // Ten row buffers are more than either routine needs, as bilinear takes four and cubic six.
    // Tests that look for the limit lower workbuf_len themselves.
    parms.workbuf_len = 10 * plan.vzoom_buflen;
    work_mem.assign(parms.workbuf_len + 128, 0);
    parms.workbuf = aligned(work_mem);
  }
  static uint8_t* aligned(std::vector<uint8_t>& v) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(v.data()) + 127) &
                                      ~uintptr_t{127});
  }
  // Sets the output on each call, so one setup can write to several planes. The caller's plane
  // must have the pitch stored in parms. A null vrange runs all rows.
  int run(vscaler_fp fn, lumora_test::guarded_plane& out, const int* vrange = nullptr) {
    parms.output_img = out.data();
    return fn(parms, vrange, parms.workbuf);
  }
};

TEST(VZoomRoutines, RangesReproduceTheFullRun) {
  for (vscaler_fp fn : {&do_vzoom_bilinear, &do_vzoom_cubic}) {
    vzoom_setup s(200, 30, 300, 100, 0, 0, fn == &do_vzoom_cubic ? opts_CUBIC : opts_EXTEND);
    lumora_test::guarded_plane full(100, s.pitch);
    ASSERT_EQ(s.run(fn, full), res_OK);
    // The slices cover the first rows, the last three, and starts in the middle, where the routine
    // has to fill its row buffers without having produced the rows before them.
    for (auto [r0, r1] : {std::pair{0, 2}, {3, 5}, {17, 40}, {97, 100}, {50, 100}}) {
      lumora_test::guarded_plane part(100, s.pitch);
      const int range[2] = {r0, r1};
      ASSERT_EQ(s.run(fn, part, range), res_OK);
      for (int r = 0; r < 100; ++r) {
        if (r >= r0 && r < r1)
          EXPECT_EQ(std::memcmp(part.row(r), full.row(r), 300), 0) << r0 << " " << r;
        else
          EXPECT_EQ(part.row(r)[0], lumora_test::CANARY) << r0 << " " << r;
      }
    }
    lumora_test::guarded_plane out(100, s.pitch);
    // One row is refused here too; a slice needs at least two.
    const int bad_range[2] = {3, 4};
    EXPECT_EQ(s.run(fn, out, bad_range), res_INTERNAL_ERR);
    EXPECT_TRUE(out.canaries_intact(0));
  }
}

TEST(VZoomRoutines, SetupFailuresWriteNothing) {
  vzoom_setup s(200, 30, 300, 100, 0, 0, opts_CUBIC);
  lumora_test::guarded_plane out(100, s.pitch);
  // Each refusal is checked on the same plane, so calls that are expected to succeed must write to
  // other planes.
  auto expect_refused = [&](vscaler_fp fn, const char* what) {
    EXPECT_EQ(s.run(fn, out), res_BADMEMBUF) << what;
    EXPECT_TRUE(out.canaries_intact(0)) << what;
  };
  const unsigned int len = s.parms.workbuf_len;
  // A row buffer is 384 bytes for 300 samples. One byte less than six of them is refused for
  // cubic, and exactly six are accepted below.
  s.parms.workbuf_len = 6 * 384 - 1;
  expect_refused(&do_vzoom_cubic, "cubic work memory");
  s.parms.workbuf_len = 6 * 384;
  lumora_test::guarded_plane ok_out(100, s.pitch);
  EXPECT_EQ(s.run(&do_vzoom_cubic, ok_out), res_OK);
  lumora_test::guarded_plane out2(100, s.pitch);
  s.parms.workbuf_len = 4 * 384 - 1;
  EXPECT_EQ(s.run(&do_vzoom_bilinear, out2), res_BADMEMBUF);
  EXPECT_TRUE(out2.canaries_intact(0));
  s.parms.workbuf_len = len;

  lumora_test::guarded_plane out3(100, s.pitch);
  // The loop calls the routine directly and not through run(), so the output has to be set by
  // hand.
  s.parms.output_img = out3.data();
  const scaler_dimensions vd = s.parms.vdims;
  // What counts is the rounded 22-bit step. 511 gives 0 and is refused; 2^32 + 511 gives exactly 1
  // << 22 and passes, while 2^32 + 1023 gives one more and is refused. At the low end 2^24 gives
  // 16384 and passes, and 2^24 - 1024 gives 16383 and is refused.
  for (auto [scale_frac, ok] : {std::pair{uint64_t{511}, false},
                                {(uint64_t{1} << 32) + 1023, false},
                                {(uint64_t{1} << 32) + 511, true},
                                {uint64_t{1} << 24, true},
                                {(uint64_t{1} << 24) - 1024, false}}) {
    s.parms.vdims.scale_frac = scale_frac;
    EXPECT_EQ(do_vzoom_bilinear(s.parms, nullptr, s.parms.workbuf), ok ? res_OK : res_BADMEMBUF)
        << scale_frac;
  }
  // The dimensions are restored before each change, so that each refusal has a single cause.
  s.parms.vdims = vd;
  s.parms.vdims.inwid = 3;
  expect_refused(&do_vzoom_cubic, "cubic needs 4 rows");
  s.parms.vdims.inwid = 1;
  expect_refused(&do_vzoom_bilinear, "bilinear needs 2 rows");
  s.parms.vdims = vd;
  // The descriptor lies in the setup's own writable buffer, so casting away const is allowed. It
  // is not restored, which is why this check comes last.
  const_cast<HScalerDesc*>(s.parms.cdesc_hscaler)->length = 0;
  expect_refused(&do_vzoom_bilinear, "descriptor not built");
}

TEST(VZoomRoutines, RingStaysInItsWorkMemory) {
  for (auto [fn, nbuf, opts] : {std::tuple{&do_vzoom_bilinear, 4, int{opts_PAD_80}},
                                {&do_vzoom_cubic, 6, int{opts_CUBIC}},
                                {&do_vzoom_cubic, 6, opts_CUBIC | opts_EXTEND}}) {
    vzoom_setup s(200, 30, 300, 100, 0, 0, opts);
    // The routine is given just four or six rows of 384 bytes. The setup allocated ten, so the
    // 0x5A bytes that follow still lie in owned memory.
    s.parms.workbuf_len = static_cast<unsigned int>(nbuf * 384);
    std::memset(s.parms.workbuf + s.parms.workbuf_len, 0x5A, 384);
    lumora_test::guarded_plane out(100, s.pitch);
    ASSERT_EQ(s.run(fn, out), res_OK);
    for (int i = 0; i < 384; ++i) ASSERT_EQ(s.parms.workbuf[s.parms.workbuf_len + i], 0x5A);
  }
}

// Heights below the public minimum of 4 still run the ring correctly.
TEST(VZoomRoutines, ShortInputs) {
  for (auto [ih, opts] : {std::pair{2, int{opts_EXTEND}},
                          {3, 0},
                          {2, int{opts_PAD_80}},
                          {4, opts_CUBIC | opts_EXTEND},
                          {5, opts_CUBIC | opts_PAD_80},
                          {6, opts_CUBIC}}) {
    // The plane keeps its 8 rows while inwid is cut to ih. The rows below still hold samples, so a
    // routine that read past the stated height would produce wrong values.
    vzoom_setup s(130, 8, 200, 40, 0, 0, opts);
    s.parms.vdims.inwid = ih;
    // Dimensions set by hand spread ih input rows over 40 output rows, starting half a row above
    // the image. With ih = 2 the step is 0.05 row and the last position is about 1.45, so both
    // edges are crossed.
    s.parms.vdims.scale_frac = static_cast<uint64_t>(ih) * (uint64_t{1} << 32) / 40;
    s.parms.vdims.leftphase_frac = -(int64_t{1} << 31) & ~int64_t{1023};
    lumora_test::guarded_plane out(40, s.pitch);
    ASSERT_EQ(s.run((opts & opts_CUBIC) ? &do_vzoom_cubic : &do_vzoom_bilinear, out), res_OK);
    EXPECT_TRUE(out.canaries_intact(200));
    hscaler_dimensions hd{};
    ASSERT_EQ(analyzeHScale(hd, 130, 200, 0, 0, opts), res_OK);
    rows_t h;
    for (int r = 0; r < ih; ++r)
      h.push_back(lumora_test::expected_hzoom_row(hd, s.in.row(r), opts));
    // The model is given the altered dimensions, so it applies the edge rules at row ih as the
    // routine has to.
    const rows_t want = expected_vzoom(s.parms.vdims, h, opts);
    for (int r = 0; r < 40; ++r)
      EXPECT_EQ(std::memcmp(out.row(r), want[r].data(), 200), 0) << ih << " row " << r;
  }
}

TEST(VZoomRoutines, EdgeRowsOfWorkedExamples) {
  // 2x with -0.25: row 0 = (16 fill + 48 R0 + 32) >> 6, R0 itself with
  // replication; row 1 = (48 R0 + 16 R1 + 32) >> 6.
  for (int opts : {0, int{opts_EXTEND}}) {
    vzoom_setup s(128, 8, 128, 16, 2.0f, -0.25f, opts);
    // Confirms that scale 2.0 is stored as half an input row per output row, on which the weights
    // 16 and 48 depend.
    ASSERT_EQ(s.parms.vdims.scale_frac, uint64_t{1} << 31);
    lumora_test::guarded_plane out(16, s.pitch);
    ASSERT_EQ(s.run(&do_vzoom_bilinear, out), res_OK);
    // The width is 128 on both sides, so the horizontal pass copies and the input samples can be
    // used directly. The columns are the first, an inner one and the last.
    for (int x : {0, 77, 127}) {
      const int r0 = s.in.row(0)[x], r1 = s.in.row(1)[x];
      const int fill = opts ? r0 : 0;
      EXPECT_EQ(out.row(0)[x], (16 * fill + 48 * r0 + 32) >> 6);
      EXPECT_EQ(out.row(1)[x], (48 * r0 + 16 * r1 + 32) >> 6);
    }
  }
  // Cubic with the first tap three rows above the image: a padding row.
  vzoom_setup s(128, 8, 128, 16, 2.0f, -1.9f, opts_CUBIC | opts_PAD_80);
  lumora_test::guarded_plane out(16, s.pitch);
  ASSERT_EQ(s.run(&do_vzoom_cubic, out), res_OK);
  // The taps are rows -3 to 0, and although the last one is an image row the output is pure
  // padding. Under the plain blend row 0 would have shown through.
  for (int x = 0; x < 128; ++x) ASSERT_EQ(out.row(0)[x], 0x80);
}

}  // namespace
