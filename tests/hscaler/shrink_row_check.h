#pragma once

// Rows of a built shrink descriptor on the active kernel set against the
// tap sums: one row and two rows (inputs ending at guard pages, outputs in
// canary planes), and in place, where the bytes past the output width must
// keep the input.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hscaler/built_shrink.h"
#include "hscaler/shrink_reference.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"

// Returns the one-row output.
inline std::vector<uint8_t> check_shrink_rows(const built_shrink& b, int options,
                                              const std::vector<uint8_t>& r0,
                                              const std::vector<uint8_t>& r1) {
  using zeb_scaler::round_up_to_mulNVEC;
  const zeb_scaler::HScalerDesc* d = b.desc();
  const int in = d->get_input_width();
  const int out = d->get_output_width();
  const std::vector<uint8_t> e0 = shrink_ref::hshrink(r0.data(), b.dims, options);
  const std::vector<uint8_t> e1 = shrink_ref::hshrink(r1.data(), b.dims, options);
  const auto first = [out](const uint8_t* p) { return std::vector<uint8_t>(p, p + out); };

  lumora_test::guard_page_plane src(2, in);
  std::copy(r0.begin(), r0.end(), src.row(0));
  std::copy(r1.begin(), r1.end(), src.row(1));
  const int out_pitch = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(out))) + 128;

  lumora_test::guarded_plane one(1, out_pitch);
  EXPECT_EQ(d->row_exec_func(d, src.row(0), src.row(0), one.row(0), one.row(0)), nullptr);
  EXPECT_EQ(first(one.row(0)), e0);
  EXPECT_TRUE(one.canaries_intact(out));
  EXPECT_EQ(d->row_exec_func(d, nullptr, nullptr, one.row(0), one.row(0)), nullptr);

  lumora_test::guarded_plane two(2, out_pitch);
  d->row_exec_func(d, src.row(0), src.row(1), two.row(0), two.row(1));
  EXPECT_EQ(first(two.row(0)), e0);
  EXPECT_EQ(first(two.row(1)), e1);
  EXPECT_TRUE(two.canaries_intact(out));

  const int in_pitch = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned>(in)));
  lumora_test::guarded_plane same(1, std::max(in_pitch, out_pitch));
  std::copy(r0.begin(), r0.end(), same.row(0));
  d->row_exec_func(d, same.row(0), same.row(0), same.row(0), same.row(0));
  EXPECT_EQ(first(same.row(0)), e0);
  for (int i = out; i < in; ++i) EXPECT_EQ(same.row(0)[i], r0[i]) << i;
  return first(one.row(0));
}
