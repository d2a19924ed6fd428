// Outputs at any stride: the rows the settings give, each holding the bytes
// of the tight output's row, nothing written between rows or planes, the
// last byte against an inaccessible page.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/pipeline_test_frames.h"

namespace {

using Lumora::FramePipeline;
using Lumora::output_kind;
using Lumora::pipeline_settings;
using Lumora::pixel_format;
using lumora_test::OUTPUT_CANARY;
using lumora_test::run_guarded;

struct strided_case {
  const char* what;
  output_kind output;
  uint32_t stride, lines;   // planes and rgb888: pixels per row, rows per plane
  size_t tensor_row_extra;  // tensor: elements past each row
  Lumora::tensor_layout layout;
};

// The byte offset of row r of plane k, and the bytes of a row, in a tight
// output and in the strided one.
struct rows_of {
  size_t row_bytes, row_step, plane_step;
  int planes;
};

rows_of layout_of(const pipeline_settings& s, bool tight) {
  const auto w = static_cast<size_t>(s.out_width);
  const auto h = static_cast<size_t>(s.out_height);
  if (s.output == output_kind::tensor) {
    const size_t e = Lumora::tensor_element_size(s.tensor.dtype);
    const bool hwc = s.tensor.layout == Lumora::tensor_layout::hwc;
    const size_t row = e * w * (hwc ? 3 : 1);
    const size_t step = tight || s.tensor.row_stride == 0 ? row : s.tensor.row_stride;
    return {row, step, step * h, hwc ? 1 : 3};
  }
  const size_t px = s.output == output_kind::rgb888 ? 3 : 1;
  const size_t stride = tight || s.out_stride == 0 ? w : s.out_stride;
  const size_t lines = tight || s.out_lines == 0 ? h : s.out_lines;
  return {px * w, px * stride, stride * lines, s.output == output_kind::rgb888 ? 1 : 3};
}

TEST(PipelineOutput, StridedRowsHoldTheTightRowsAndNothingBetween) {
  const strided_case cases[] = {
      {"planes, padded rows and planes", output_kind::planes, 100, 50, 0, {}},
      {"planes, aligned padding", output_kind::planes, 128, 128, 0, {}},
      {"RGB888, padded rows", output_kind::rgb888, 71, 0, 0, {}},
      {"CHW tensor, padded rows", output_kind::tensor, 0, 0, 5, Lumora::tensor_layout::chw},
      {"HWC tensor, padded rows", output_kind::tensor, 0, 0, 2, Lumora::tensor_layout::hwc},
  };
  const lumora_test::view_memory frame(pixel_format::rgb888, 301, 157, false, 0);
  for (const strided_case& c : cases) {
    SCOPED_TRACE(c.what);
    pipeline_settings s;
    s.out_width = 64;
    s.out_height = 40;
    s.mode = Lumora::scale_mode::fit;
    s.rotate_degrees = 90;
    s.output = c.output;
    s.tensor.dtype = Lumora::tensor_dtype::f16;
    s.tensor.layout = c.layout;
    FramePipeline p;
    const std::vector<uint8_t> tight = run_guarded(p, frame.view(), s);
    s.out_stride = c.stride;
    s.out_lines = c.lines;
    const rows_of t = layout_of(s, true);
    if (c.tensor_row_extra)
      s.tensor.row_stride =
          t.row_bytes + c.tensor_row_extra * Lumora::tensor_element_size(s.tensor.dtype);
    const rows_of r = layout_of(s, false);
    const std::vector<uint8_t> strided = run_guarded(p, frame.view(), s);
    std::vector<bool> row_byte(strided.size(), false);
    for (int k = 0; k < r.planes; ++k)
      for (int y = 0; y < s.out_height; ++y) {
        const size_t at = k * r.plane_step + y * r.row_step;
        ASSERT_LE(at + r.row_bytes, strided.size());
        EXPECT_EQ(std::memcmp(strided.data() + at, tight.data() + k * t.plane_step + y * t.row_step,
                              r.row_bytes),
                  0)
            << "plane " << k << " row " << y;
        for (size_t i = 0; i < r.row_bytes; ++i) row_byte[at + i] = true;
      }
    EXPECT_TRUE(row_byte.back()) << "the output ends with its last row";
    for (size_t i = 0; i < strided.size(); ++i)
      if (!row_byte[i]) {
        ASSERT_EQ(strided[i], OUTPUT_CANARY) << "byte " << i << " between rows";
      }
  }
}

}  // namespace
