// The exact 2x bilinear zoom's dedicated executor: chosen on both kernel sets
// for every exact 2x bilinear of one channel, never otherwise, and giving the
// per-sample blends of the general program (and its bytes) at every width,
// offset and edge rule, for one row and two rows, within the row's footprint.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hscaler/built_zoom.h"
#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"
#include "zoom_reference.h"

using namespace zeb_scaler;
using lumora_test::expected_hzoom_row;
using lumora_test::test_sample;

namespace {

TEST(ZoomX2, ChosenOnBothSetsForExactTwiceBilinearOnly) {
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    SCOPED_TRACE(set);
    const lumora_test::kernel_set_scope scope(set);
    const bool portable = set == "portable";
    for (const int in : {8, 128, 640, 1000, 1920})
      for (const float off : {0.0f, -3.3f, 7.0f}) {
        built_zoom b(in, 2 * in, off == 0.0f ? 0.0f : 2.0f, off, opts_EXTEND);
        ASSERT_EQ(b.result, res_OK) << in << " " << off;
        EXPECT_EQ(b.desc().zoom_x2.active, 1);
        EXPECT_EQ(b.desc().fullrow_exec_func, b.desc().row_exec_func);
        if (portable) {
          EXPECT_EQ(b.desc().row_exec_func, row_exec_zoom_x2);
        }
      }
    built_zoom exact(640, 1280, 0, 0, 0);
    built_zoom cubic(640, 1280, 0, 0, opts_CUBIC);
    built_zoom interleaved(640, 1280, 0, 0, opts_XINTERLEAVE2);
    built_zoom near(640, 1279, 0, 0, 0);
    EXPECT_EQ(cubic.desc().zoom_x2.active, 0);
    EXPECT_EQ(interleaved.desc().zoom_x2.active, 0);
    EXPECT_EQ(near.desc().zoom_x2.active, 0);
    EXPECT_NE(exact.desc().row_exec_func, near.desc().row_exec_func);
  }
}

// One geometry: two rows at guard pages into a canary plane, as a pair and
// one by one, against the per-sample formula and against the general
// program executor run on the same descriptor.
void check_rows(const HScalerDesc& d, const hscaler_dimensions& dims, int options, int seed) {
  const int inwid = dims.inwid;
  const int outwid = dims.outwid;
  lumora_test::guard_page_plane in(2, inwid);
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < inwid; ++x) in.row(r)[x] = test_sample(r, x, seed);
  const int pitch = static_cast<int>(d.get_full_mem_out_width());
  lumora_test::guarded_plane pair(2, pitch), single(2, pitch), general(2, pitch);
  d.row_exec_func(&d, in.row(0), in.row(1), pair.row(0), pair.row(1));
  for (int r = 0; r < 2; ++r)
    d.row_exec_func(&d, in.row(r), in.row(r), single.row(r), single.row(r));
  row_exec2_zoom<imode_BILIN>(&d, in.row(0), in.row(1), general.row(0), general.row(1));
  EXPECT_TRUE(pair.canaries_intact(outwid));
  EXPECT_TRUE(single.canaries_intact(outwid));
  for (int r = 0; r < 2; ++r) {
    const std::vector<uint8_t> want = expected_hzoom_row(dims, in.row(r), options);
    const auto got = [&](lumora_test::guarded_plane& p) {
      return std::vector<uint8_t>(p.row(r), p.row(r) + outwid);
    };
    EXPECT_EQ(got(pair), want) << "row " << r;
    EXPECT_EQ(got(single), want) << "row " << r;
    EXPECT_EQ(got(general), want) << "row " << r;
  }
}

TEST(ZoomX2, RowsMatchBlendsAndTheGeneralProgram) {
  const int widths[] = {4,   5,   6,   15,  16,  17,  31,   32,   33,   34,   63,
                        64,  65,  66,  95,  127, 128, 129,  191,  255,  256,  257,
                        320, 383, 511, 640, 641, 767, 1000, 1023, 1024, 1099, 1920};
  // With scale 2; 0: the offset derived from the widths.
  const float offsets[] = {0.0f, -0.3f, 0.25f, 0.5f, -1.0f, 3.1f, -5.3f, 7.77f, -11.9f, 11.9f};
  const int option_sets[] = {0, opts_EXTEND, opts_PAD_80, opts_EXTEND | opts_PAD_80};
  std::set<int> parities;
  std::set<bool> left_of_row;
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    int seed = 1;
    for (const int in : widths)
      for (const float off : offsets)
        for (const int options : option_sets) {
          // Short rows shifted far left would have no output right of the
          // row's start, which the scaler rejects.
          if (in < 16 && off < -1.0f) continue;
          SCOPED_TRACE(testing::Message() << set << " " << in << " -> " << 2 * in << " off " << off
                                          << " opts " << options);
          built_zoom b(in, 2 * in, off == 0.0f ? 0.0f : 2.0f, off, options);
          ASSERT_EQ(b.result, res_OK);
          ASSERT_EQ(b.desc().row_exec_func, b.desc().fullrow_exec_func);
          ASSERT_EQ(b.desc().zoom_x2.active, 1);
          const int32_t pos = b.desc().zoom_x2.first_pos;
          parities.insert((pos >> 5) & 1);
          left_of_row.insert(pos < 0);
          check_rows(b.desc(), b.dims, options, seed++);
        }
  }
  // Both step alignments and outputs left of the row occur.
  EXPECT_EQ(parities.size(), 2u);
  EXPECT_EQ(left_of_row.size(), 2u);
}

}  // namespace
