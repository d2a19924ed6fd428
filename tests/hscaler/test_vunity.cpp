// Whole planes through the scaler at 1:1 on both axes, with crops and edge
// rules, checked against the crop mapping; and output-row slices.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_vscaler.h"
#include "support/aligned_bytes.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"
#include "support/unity_reference.h"

using namespace zeb_scaler;
using lumora_test::expected_unity_byte;
using lumora_test::expected_unity_source_row;

namespace {

// The step of 5 per byte and 31 per row, taken modulo 256, makes neighbouring bytes and
// neighbouring rows differ, so a copy shifted by a byte or taken from the next row shows up in the
// comparison.
void fill_input(lumora_test::guard_page_plane& in, int width) {
  for (int r = 0; r < in.rows(); ++r)
    for (int k = 0; k < width; ++k) in.row(r)[k] = static_cast<uint8_t>(k * 5 + r * 31 + 7);
}

// Widths count bytes, while off_x counts samples, which are two bytes each under
// opts_XINTERLEAVE2. A negative offset starts the output left of or above the image.
struct plane_case {
  int in_w, in_h, out_w, out_h;
  int off_x, off_y;
  int opts;
};

// Derives each output byte from the crop mapping alone, without using the scaler's own analysis,
// and then checks that nothing past out_w was touched. The input must still hold what fill_input
// wrote.
void check_plane(lumora_test::guard_page_plane& in, lumora_test::guarded_plane& out,
                 const plane_case& c) {
  // The reference takes a shift in bytes, so an off_x of 5 becomes 10 for interleaved pairs.
  const int x2 = (c.opts & opts_XINTERLEAVE2) ? 2 : 1;
  for (int r = 0; r < c.out_h; ++r) {
    // r counts rows in image order and stored is where that row lies in memory: with opts_VFLIP
    // and 16 rows, row 0 is found in stored row 15.
    const int stored = (c.opts & opts_VFLIP) ? c.out_h - 1 - r : r;
    const int64_t src = expected_unity_source_row(r, c.off_y, c.in_h, c.opts);
    for (int j = 0; j < c.out_w; ++j) {
      // A negative source row stands for a row made wholly of padding, so no input row may be
      // looked up for it.
      const uint8_t want = src < 0 ? ((c.opts & opts_PAD_80) ? 0x80 : 0)
                                   : expected_unity_byte(in.row(static_cast<int>(src)), c.in_w, j,
                                                         c.off_x * x2, c.opts);
      ASSERT_EQ(out.row(stored)[j], want) << "row " << r << " byte " << j;
    }
  }
  EXPECT_TRUE(out.canaries_intact(c.out_w));
}

int run_scaler(lumora_test::guard_page_plane& in, lumora_test::guarded_plane& out,
               const plane_case& c, void* work, unsigned int work_len) {
  // The order is x scale, y scale, x offset, y offset. The scales are given as 1.0 and not left to
  // the sizes, because many cases have an output size different from the input size and must still
  // be copies.
  const float scales[4] = {1.0f, 1.0f, static_cast<float>(c.off_x), static_cast<float>(c.off_y)};
  return zebScalerDirect(c.in_w, c.in_h, in.data(), in.pitch(), c.out_w, c.out_h, out.data(),
                         static_cast<unsigned int>(out.pitch()), scales, c.opts, work, work_len);
}

TEST(VerticalUnity, PlanesMatchTheCropMapping) {
  // The offsets put the edges in known places. For 333 to 337 bytes at -3 the sources run from -3
  // to 333, giving three extension bytes on the left and one on the right. For 130 to 260 bytes
  // the whole right half is extension.
  const plane_case cases[] = {
      {640, 11, 640, 10, 0, -2, opts_PAD_80},
      {640, 11, 640, 10, 0, -2, opts_EXTEND},
      {640, 11, 640, 10, 0, 4, 0},  // bottom crop of -3
      {640, 11, 640, 10, 0, 4, opts_EXTEND},
      {300, 10, 290, 10, 10, -20, 0},  // all rows above the image
      {300, 10, 290, 10, 10, -20, opts_EXTEND},
      {300, 10, 290, 10, 10, 15, opts_EXTEND},  // all rows below the image
      {300, 10, 290, 10, 10, 15, opts_PAD_80},
      {333, 9, 337, 7, -3, 1, opts_EXTEND},  // odd middle rows
      {201, 16, 200, 16, 1, 0, opts_VFLIP},
      {1282, 12, 1280, 14, -3, -1, opts_XINTERLEAVE2 | opts_EXTEND},
      {1282, 12, 1280, 14, 5, 2, opts_XINTERLEAVE2 | opts_PAD_80 | opts_VFLIP},
      {1000, 6, 1000, 6, -300, 0, opts_EXTEND},
      {130, 5, 260, 5, 0, 0, opts_EXTEND},
  };
  for (const plane_case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h << " off "
                 << c.off_x << "," << c.off_y << " opts " << c.opts);
    lumora_test::guard_page_plane in(c.in_h, c.in_w);
    fill_input(in, c.in_w);
    // The 256 spare bytes in the pitch leave room beside each row where a store that runs too far
    // is caught by the canaries.
    lumora_test::guarded_plane out(
        c.out_h, static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(c.out_w))) + 256);
    // No work memory is passed: a plane that is 1:1 on both axes has to succeed without any.
    ASSERT_EQ(run_scaler(in, out, c, nullptr, 0), res_OK);
    check_plane(in, out, c);
  }
}

// Planes whose rows need no padding are copied row for row, as one block
// where both planes' rows lie back to back (from 16 MiB on with streaming
// stores). On every kernel set: the input is read only up to its last row's
// end (an inaccessible page follows) and the output only in its rows' widths.
TEST(VerticalUnity, UnpaddedPlanesCopyInsideTheFootprintOnEverySet) {
  struct copy_case {
    int in_w, in_h, in_pitch, out_w, out_h, out_pitch, off_x, off_y, opts;
  };
  // The second case is exactly 16 MiB (4096 x 4096). The fourth reads columns 5 to 994 and rows 3
  // to 42 of a 1000 x 50 image, so no byte of it needs an edge rule.
  const copy_case cases[] = {
      {1920, 540, 1920, 1920, 540, 1920, 0, 0, opts_EXTEND},  // one block
      {4096, 4096, 4096, 4096, 4096, 4096, 0, 0, 0},          // one streamed block
      {1000, 50, 1024, 1000, 50, 1024, 0, 0, opts_EXTEND},    // equal pitches: rows
      {1000, 50, 1024, 990, 40, 1152, 5, 3, opts_EXTEND},     // a crop inside the input
      {640, 30, 640, 640, 30, 768, 0, 0, opts_VFLIP},         // bottom-up rows
      {1280, 20, 1280, 1280, 20, 1280, 0, 0, opts_XINTERLEAVE2 | opts_PAD_80},
  };
  for (const copy_case& c : cases) {
    lumora_test::guard_page_block in(c.in_h, c.in_pitch);
    // The whole pitch is filled, including the 24 bytes beyond the width where 1000 is stored at
    // 1024.
    for (int r = 0; r < c.in_h; ++r)
      for (int k = 0; k < c.in_pitch; ++k) in.row(r)[k] = static_cast<uint8_t>(k * 5 + r * 31 + 7);
    const float scales[4] = {1.0f, 1.0f, static_cast<float>(c.off_x), static_cast<float>(c.off_y)};
    for (const std::string& set : lumora_test::runnable_kernel_sets()) {
      SCOPED_TRACE(testing::Message() << set << " " << c.in_w << "x" << c.in_h << " -> " << c.out_w
                                      << "x" << c.out_h << " opts " << c.opts);
      const lumora_test::kernel_set_scope scope(set);
      // Each kernel set gets a fresh plane, so bytes left by an earlier set cannot make a later
      // one pass.
      lumora_test::guarded_plane out(c.out_h, c.out_pitch);
      ASSERT_EQ(zebScalerDirect(c.in_w, c.in_h, in.data(), c.in_pitch, c.out_w, c.out_h, out.data(),
                                c.out_pitch, scales, c.opts, nullptr, 0),
                res_OK);
      for (int r = 0; r < c.out_h; ++r) {
        const int stored = (c.opts & opts_VFLIP) ? c.out_h - 1 - r : r;
        // Plain comparison with the shifted input suffices because the crops stay inside the
        // image, and off_x needs no doubling as the interleaved case has offset 0.
        ASSERT_EQ(std::memcmp(out.row(stored), in.row(r + c.off_y) + c.off_x, c.out_w), 0)
            << "row " << r;
      }
      EXPECT_TRUE(out.canaries_intact(c.out_w));
    }
  }
}

// Builds what zebScalerDirect hands a vertical routine, for a 1:1 plane.
struct unity_job {
  // parms.cdesc_hscaler points into this buffer and the image pointers borrow the caller's planes,
  // so the job and both planes must outlive the call that uses parms.
  lumora_test::aligned_bytes desc_mem{512};
  vscaler_parm_pack parms{};

  // The checks are EXPECT and not ASSERT because a fatal assertion returns from its function,
  // which a constructor does not allow.
  unity_job(lumora_test::guard_page_plane& in, lumora_test::guarded_plane& out,
            const plane_case& c) {
    hscaler_dimensions h{};
    hscaler_resource_info info{};
    EXPECT_EQ(analyzeHScale(h, c.in_w, c.out_w, 1.0f, static_cast<float>(c.off_x), c.opts), res_OK);
    buildHScalerPhase1(h, c.opts, info);
    EXPECT_EQ(buildHScalerPhase2(h, info, desc_mem.data(), 512), res_OK);
    EXPECT_EQ(
        analyzeVScale(parms.vdims, c.in_h, c.out_h, 1.0f, static_cast<float>(c.off_y), c.opts),
        res_OK);
    // This call does more than check: it also fills parms.ugp, the crop that the vertical routine
    // works from.
    EXPECT_TRUE(checkIfUnity(parms.vdims, &parms.ugp, c.opts));
    parms.cdesc_hscaler = reinterpret_cast<const HScalerDesc*>(desc_mem.data());
    parms.options = c.opts;
    parms.input_img = in.data();
    parms.input_img_pitch = in.pitch();
    parms.output_img = out.data();
    parms.output_img_pitch = out.pitch();
  }
};

TEST(VerticalUnity, RangeSlicesEqualTheFullRun) {
  // With offset -2 the 14 output rows map to source rows -2 to 11, so rows 0 and 1 are extension
  // rows and rows 2 to 13 are the image.
  const plane_case c = {300, 12, 290, 14, 3, -2, opts_EXTEND};
  lumora_test::guard_page_plane in(c.in_h, c.in_w);
  fill_input(in, c.in_w);
  const int pitch = 512;
  lumora_test::guarded_plane full(c.out_h, pitch);
  unity_job full_job(in, full, c);
  // A null range runs all output rows, which gives the reference for the slices.
  ASSERT_EQ(do_vunity(full_job.parms, nullptr, nullptr), res_OK);

  // Ranges are half open. {0, 2} holds just the extension rows, {1, 8} crosses from them into the
  // image, and {9, 14} has an odd number of rows.
  const int ranges[][2] = {{3, 5}, {0, 2}, {0, 14}, {12, 14}, {1, 8}, {9, 14}};
  for (const auto& range : ranges) {
    lumora_test::guarded_plane part(c.out_h, pitch);
    unity_job job(in, part, c);
    ASSERT_EQ(do_vunity(job.parms, range, nullptr), res_OK);
    for (int r = 0; r < c.out_h; ++r) {
      const bool inside = r >= range[0] && r < range[1];
      for (int j = 0; j < pitch; ++j) {
        // The output pointer stays at the top of the whole plane, so a slice lands at its own row
        // numbers. All other bytes, including those between out_w and the pitch, must keep the
        // canary.
        const uint8_t want = inside && j < c.out_w ? full.row(r)[j] : lumora_test::CANARY;
        ASSERT_EQ(part.row(r)[j], want) << "range " << range[0] << "," << range[1] << " row " << r;
      }
    }
  }
}

TEST(VerticalUnity, RangeOutsideThePreconditionsIsRefused) {
  const plane_case c = {300, 12, 290, 14, 0, 0, 0};
  lumora_test::guard_page_plane in(c.in_h, c.in_w);
  fill_input(in, c.in_w);
  // In order: a single row, a reversed range, a negative start, and an end past the 14 output
  // rows. A slice therefore needs at least two rows.
  const int bad[][2] = {{3, 4}, {5, 3}, {-1, 4}, {10, 15}};
  for (const auto& range : bad) {
    lumora_test::guarded_plane out(c.out_h, 512);
    unity_job job(in, out, c);
    EXPECT_EQ(do_vunity(job.parms, range, nullptr), res_INTERNAL_ERR);
    // Width 0 means that no byte of a row may have changed, so the refusal has to come before the
    // first store.
    EXPECT_TRUE(out.canaries_intact(0));
  }
}

}  // namespace
