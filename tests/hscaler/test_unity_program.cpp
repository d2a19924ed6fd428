// Unity programs: the action lists built for given crops, and rows produced
// by the unity executors checked byte by byte against the crop mapping.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_hscaler_build.h"
#include "hscaler/zeb_scaler.h"
#include "support/aligned_bytes.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"
#include "support/unity_reference.h"

using namespace zeb_scaler;
using lumora_test::expected_unity_byte;
namespace U = actnHUnity;

namespace {

// Builds the unity descriptor of a 1:1 axis with the given (whole) offset.
const HScalerDesc* build_unity(lumora_test::aligned_bytes& mem, int in, int out, int offset,
                               int opts, int* result = nullptr) {
  const int r = buildHScaler(in, out, 1.0f, static_cast<float>(offset), mem.data(), 512, opts);
  if (result) *result = r;
  return r == res_OK ? reinterpret_cast<const HScalerDesc*>(mem.data()) : nullptr;
}

struct action_row {
  int action, action2, extr_off, parm;
};

void expect_program(const HScalerDesc* d, const std::vector<action_row>& want) {
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->n_actions, static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    const ActionDesc& a = d->actions[i];
    EXPECT_EQ(a.action, want[i].action) << "action " << i;
    EXPECT_EQ(a.action2, want[i].action2) << "action " << i;
    if (want[i].extr_off >= 0) {
      EXPECT_EQ(a.extr_off, want[i].extr_off) << "action " << i;
    }
    if (want[i].parm >= 0) {
      EXPECT_EQ(a.parms[0], want[i].parm) << "action " << i;
    }
  }
}

TEST(UnityProgram, CropRightOfStart) {
  lumora_test::aligned_bytes mem(512);
  const HScalerDesc* d = build_unity(mem, 300, 290, 10, 0);
  expect_program(d, {{U::PRE_shift, U::NOP, -1, -1},
                     {U::PRE_shift, U::EXTRACT_nostore, 118, -1},
                     {U::PRE_shift_partial, U::EXTRACT, 118, -1},
                     {U::PRE_shift_0, U::EXTRACT, 118, -1},
                     {U::FINAL_store_partial, -1, -1, -1}});
  EXPECT_EQ(d->length, 256u);
  EXPECT_EQ(d->mem_outwid, 384u);
  EXPECT_EQ(d->dims.scale_frac, uint64_t{1} << 32);
  EXPECT_EQ(d->dims.leftphase_frac, int64_t{10} << 32);
  EXPECT_EQ(d->row_exec_func, d->fullrow_exec_func);

  const HScalerDesc* x = build_unity(mem, 300, 290, 10, opts_EXTEND);
  expect_program(x, {{U::PRE_shift, U::NOP, -1, -1},
                     {U::PRE_shift, U::EXTRACT_nostore, 118, -1},
                     {U::PRE_shift_partial_rep, U::EXTRACT, 118, -1},
                     {U::PRE_shift_0_rep, U::EXTRACT, 118, -1},
                     {U::FINAL_store_partial, -1, -1, -1}});
}

TEST(UnityProgram, CropLeftOfStart) {
  lumora_test::aligned_bytes mem(512);
  expect_program(build_unity(mem, 1280, 1280, -5, 0), {{U::PRE_shift, U::EXTRACT_nostore, 5, -1},
                                                       {U::EXTRACT_shift, -1, 5, 9},
                                                       {U::FINAL_store_full, -1, -1, -1}});
  // Output vector 0 lies wholly left of the input: no priming.
  expect_program(build_unity(mem, 1280, 1280, -130, 0),
                 {{U::EXTRACT_shift, -1, 2, 9}, {U::FINAL_store_full, -1, -1, -1}});
}

TEST(UnityProgram, SimpleCopyAndCropLimits) {
  lumora_test::aligned_bytes mem(512);
  const HScalerDesc* d = build_unity(mem, 640, 640, 0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->n_actions, 0);
  EXPECT_EQ(d->length, 128u);
  EXPECT_EQ(d->row_exec_func, row_exec2_unity_simplecopy);
  EXPECT_EQ(d->fullrow_exec_func, row_exec2_unity_simplecopy);

  int r = 0;
  EXPECT_EQ(build_unity(mem, 640, 640, 256, 0, &r), nullptr);
  EXPECT_EQ(r, res_BADSCALEPARM);
  const HScalerDesc* c255 = build_unity(mem, 640, 640, 255, 0);
  ASSERT_NE(c255, nullptr);
  EXPECT_EQ(c255->actions[0].action2, U::NOP);
  EXPECT_EQ(c255->actions[1].action2, U::NOP);
  EXPECT_EQ(c255->actions[2].extr_off, 1);

  // An output running many vectors past the input's end needs too many actions.
  EXPECT_EQ(build_unity(mem, 200, 2000, 0, 0, &r), nullptr);
  EXPECT_EQ(r, res_BADMEMBUF);
}

struct exec_case {
  int inwid, outwid, offset, opts;
};

// Runs one geometry with two rows and with one, on rows that end at a
// protected page, into rows guarded by canaries. With `built`, crops the
// builder refuses (an offset beyond the image, too many padding vectors)
// are passed over and the geometries that ran are counted there.
void expect_rows_match(const exec_case& g, int opts, int* built = nullptr) {
  lumora_test::aligned_bytes mem(512);
  int r = 0;
  const HScalerDesc* d = build_unity(mem, g.inwid, g.outwid, g.offset, opts, &r);
  if (built && (r == res_BADMEMBUF || r == res_BADSCALEPARM)) return;
  ASSERT_EQ(r, res_OK) << g.inwid << "->" << g.outwid << " off " << g.offset;
  if (built) ++*built;
  // Widths are bytes; with two channels the offset counts byte pairs.
  const int inwid = g.inwid;
  const int outwid = g.outwid;
  const int left = g.offset * ((opts & opts_XINTERLEAVE2) ? 2 : 1);

  lumora_test::guard_page_plane in(2, inwid);
  for (int k = 0; k < inwid; ++k) {
    in.row(0)[k] = static_cast<uint8_t>(k * 7 + 3);
    in.row(1)[k] = static_cast<uint8_t>(k * 13 + 101);
  }
  const int pitch = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(outwid))) + 128;
  for (bool one_row : {false, true}) {
    lumora_test::guarded_plane out(2, pitch);
    if (one_row)
      d->row_exec_func(d, in.row(1), in.row(1), out.row(1), out.row(1));
    else
      d->row_exec_func(d, in.row(0), in.row(1), out.row(0), out.row(1));
    for (int row = one_row ? 1 : 0; row < 2; ++row)
      for (int j = 0; j < outwid; ++j)
        ASSERT_EQ(out.row(row)[j], expected_unity_byte(in.row(row), inwid, j, left, opts))
            << g.inwid << "->" << g.outwid << " off " << g.offset << " opts " << opts << " row "
            << row << " byte " << j << (one_row ? " one-row" : "");
    if (one_row) {
      // Row 0 stays untouched: only canaries expected there.
      for (int j = 0; j < pitch; ++j) ASSERT_EQ(out.row(0)[j], lumora_test::CANARY);
      for (int j = outwid; j < pitch; ++j) ASSERT_EQ(out.row(1)[j], lumora_test::CANARY);
    } else {
      EXPECT_TRUE(out.canaries_intact(outwid)) << g.inwid << "->" << g.outwid;
    }
  }
}

constexpr int edge_modes[] = {0, opts_PAD_80, opts_EXTEND};

TEST(UnityExecutor, RowsMatchTheCropMapping) {
  const exec_case geometries[] = {
      {300, 290, 10, 0},
      {300, 290, -5, 0},
      {1280, 1280, -5, 0},
      {1280, 1280, -130, 0},
      {1280, 1280, 130, 0},
      {640, 640, 255, 0},
      {640, 640, 0, 0},
      {641, 637, 0, 0},
      {333, 333, 3, 0},
      {333, 336, -3, 0},
      {200, 203, 0, 0},
      {129, 131, -1, 0},
      {1000, 1000, -256, 0},
      {1000, 1000, -300, 0},
      {1000, 1000, -999, 0},
      {1000, 1000, -1000, 0},
      {1000, 1000, -5000, 0},
      {77, 77, -300, 0},
      {1280, 1280, -2, opts_XINTERLEAVE2},
      {1280, 1280, 2, opts_XINTERLEAVE2},
      {1282, 1278, 7, opts_XINTERLEAVE2},
      {514, 520, -3, opts_XINTERLEAVE2},
      {1280, 1280, -200, opts_XINTERLEAVE2},
  };
  for (const exec_case& g : geometries)
    for (int edge : edge_modes) expect_rows_match(g, g.opts | edge);
}

// The rows are written as left padding, one run of input bytes and right
// padding, in 32-byte pieces: every width of 1 to 4 vectors around the piece
// and vector boundaries, with crops that end the run inside a piece, exactly
// at a vector's end or at the input's end, on both kernel sets.
TEST(UnityExecutor, RunAndPaddingBoundaries) {
  const int widths[] = {1, 2, 31, 32, 33, 63, 64, 127, 128, 129, 255, 256, 257, 383, 384, 511, 512};
  const int offsets[] = {-129, -128, -64, -33, -32, -31, -1, 1, 2, 31, 32, 33, 96, 127, 128, 255};
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    const lumora_test::kernel_set_scope scope(set);
    int built = 0;
    int tried = 0;
    for (int inwid : widths)
      for (int outwid : widths)
        for (int offset : offsets)
          for (int edge : edge_modes) {
            ++tried;
            expect_rows_match({inwid, outwid, offset, 0}, edge, &built);
            // Two channels: even widths, the crop in byte pairs.
            if (inwid % 2 == 0 && outwid % 2 == 0 && offset % 2 == 0) {
              ++tried;
              expect_rows_match({inwid, outwid, offset / 2, 0}, opts_XINTERLEAVE2 | edge, &built);
            }
            if (HasFatalFailure()) return;
          }
    // Refusals must stay the exception, or the sweep would test little.
    EXPECT_GT(built, tried * 3 / 4);
  }
}

TEST(UnityExecutor, NullInputWritesNothing) {
  lumora_test::aligned_bytes mem(512);
  const HScalerDesc* d = build_unity(mem, 300, 290, 10, 0);
  lumora_test::guarded_plane out(1, 512);
  EXPECT_EQ(d->row_exec_func(d, nullptr, nullptr, out.row(0), out.row(0)), nullptr);
  EXPECT_TRUE(out.canaries_intact(0));
}

}  // namespace
