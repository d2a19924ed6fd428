// The processor's tensor stage: the bytes planes_to_tensor gives on the
// processor's own planar result, for every rotation and both layouts, with
// the tensor's footprint exact; and how process reads a frame with a tensor.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "post_proc/plane_test_utils.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "post_proc/tensor.h"
#include "support/aligned_bytes.h"
#include "support/guard_pages.h"
#include "utils/threading/threadpool.h"

using namespace Lumora;
using lumora_test::CANARY;
using lumora_test::pattern_byte;
using lumora_test::round_up_128;

namespace {

const white_balance_params_t WB[3] = {{4, 3, 150, 7}, {0, 10, 128, 7}, {20, 0, 255, 7}};

// Runs on a pool thread while the tests read the counter from their own, hence the atomic behind
// ctx. Callbacks are only counted; the buffer address is ignored.
int count_frame(void* ctx, void*) {
  ++*static_cast<std::atomic<int>*>(ctx);
  return 0;
}

class ProcessorTensor : public testing::Test {
 protected:
  ProcessorTensor() {
    // The tables fall and are shifted by 40 per plane, wrapping at 256: for k = 1 and i = 220 the
    // sum 260 wraps to 4 and gives 251. Exchanged planes therefore give other bytes.
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 256; ++i)
        gamma[k].lut[i] = static_cast<uint8_t>(255 - (i + 40 * k) % 256);
    info = {OutBufDoneCaller::TERM_CALLER, &frames, &count_frame};
    EXPECT_EQ(proc.init(&pool, info, WB, gamma), 0);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < IN_H; ++y)
        for (int x = 0; x < IN_W; ++x)
          src.data()[(k * IN_H + y) * IN_STRIDE + x] = pattern_byte(x, y, k);
  }

  // The planar result of the frame, out_w x out_h.
  lumora_test::aligned_bytes planar(int out_w, int out_h, int degrees) {
    // A tight layout without padding, so plane k starts at k * out_w * out_h and can be passed
    // directly to planes_to_tensor with out_w as its stride.
    const frame_params_t out{{uint32_t(out_w), uint32_t(out_h)},
                             uint32_t(out_w),
                             uint32_t(out_h),
                             LUMORA_FORMAT_RGB8_PLANAR};
    lumora_test::aligned_bytes planes(size_t{3} * out_w * out_h);
    // The tensor record stays set from one frame to the next, so it has to be cleared before a
    // planar frame is requested.
    EXPECT_EQ(proc.set_tensor_output(nullptr), 0);
    EXPECT_EQ(proc.process(planes.data(), src_data(), in_params, out, {degrees}), 0);
    EXPECT_EQ(pool.wait(), 0);
    EXPECT_EQ(proc.frame_status(), 0);
    return planes;
  }

  uint8_t* src_data() { return src.data(); }

  // 256 is the next multiple of 128 above the width of 150, as the planar input requires.
  static constexpr int IN_W = 150, IN_H = 83, IN_STRIDE = 256;
  const frame_params_t in_params{{IN_W, IN_H}, IN_STRIDE, IN_H, LUMORA_FORMAT_RGB8_PLANAR};
  lumora_test::aligned_bytes src{size_t{3} * IN_STRIDE * IN_H};
  // Declared before proc, like the source and the counter, so that they outlive it when the
  // fixture is destroyed.
  ThreadPool pool{1};
  std::atomic<int> frames{0};
  out_buf_done_clbk_info_t info{};
  gamma_correction_params_t gamma[3];
  RgbPlanarProcessor proc;
};

TEST_F(ProcessorTensor, EqualsTheConversionOfItsPlanarResult) {
  const int out_w = 45, out_h = 29;
  for (const int degrees : {0, 90, 180, 270})
    for (const tensor_layout layout : {tensor_layout::chw, tensor_layout::hwc})
      for (const tensor_dtype dtype : {tensor_dtype::f32, tensor_dtype::f16, tensor_dtype::i8}) {
        SCOPED_TRACE(testing::Message()
                     << degrees << " degrees, layout " << int(layout) << ", dtype " << int(dtype));
        lumora_test::aligned_bytes planes = planar(out_w, out_h, degrees);
        const uint8_t* const in[3] = {planes.data(), planes.data() + out_w * out_h,
                                      planes.data() + 2 * out_w * out_h};
        tensor_params_t p;
        p.dtype = dtype;
        p.layout = layout;
        // One rotation uses the reversed channel order and the others the normal one, so both
        // orders are covered without another loop.
        p.bgr = degrees == 90;
        p.mean[0] = 0.485f;
        p.std[2] = 0.225f;
        p.qscale = 0.02f;
        const size_t e = tensor_element_size(dtype);
        // Strides are in bytes and leave two elements free after each row and six after each
        // plane. For f16 in hwc layout a row takes 3 * 2 * 45 + 4 = 274 bytes and plane_stride is
        // 29 * 274 + 12 = 7958.
        p.row_stride = (layout == tensor_layout::chw ? 1 : 3) * e * out_w + 2 * e;
        p.plane_stride = out_h * p.row_stride + 6 * e;
        const size_t bytes = tensor_geometry(p, out_w, out_h).bytes;
        // Starting from canaries makes the gaps part of the expected bytes, so the final memcmp
        // also fails if the frame writes into a gap.
        std::vector<uint8_t> want(bytes, CANARY);
        ASSERT_EQ(planes_to_tensor(in, out_w, out_w, out_h, p, want.data()), 0);

        // Ends at a guard page, every byte a canary first: the frame writes
        // the elements alone.
        lumora_test::guard_page_block got(1, static_cast<int>(bytes));
        std::memset(got.data(), CANARY, bytes);
        const int before = frames;
        ASSERT_EQ(proc.set_tensor_output(&p), 0);
        // Stride and scanlines are zero and the format is packed even for chw: with a tensor
        // record set, the layout comes from that record and not from these fields.
        const frame_params_t out{{uint32_t(out_w), uint32_t(out_h)}, 0, 0, LUMORA_FORMAT_RGB888};
        ASSERT_EQ(proc.process(got.data(), src_data(), in_params, out, {degrees}), 0);
        ASSERT_EQ(pool.wait(), 0);
        EXPECT_EQ(proc.frame_status(), 0);
        EXPECT_EQ(frames, before + 1);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), bytes), 0);
      }
}

// A refused record leaves no earlier one in force: with an f32 record set
// before it, a frame would write twice the bytes of the f16 tensor the
// caller sized its buffer for (here ending at an inaccessible page).
TEST_F(ProcessorTensor, ARefusedRecordStopsFramesUntilOneIsAccepted) {
  const int w = 64, h = 32;
  const frame_params_t out{{w, h}, 0, 0, LUMORA_FORMAT_RGB8_PLANAR};
  // This is 12288 bytes; an f32 tensor of the same size would take 24576 and run past the block.
  const int f16_bytes = 3 * w * h * 2;
  lumora_test::guard_page_block dst(1, f16_bytes);
  tensor_params_t f32;
  ASSERT_EQ(proc.set_tensor_output(&f32), 0);
  tensor_params_t f16;
  f16.dtype = tensor_dtype::f16;
  f16.mean[0] = std::nanf("");
  ASSERT_EQ(proc.set_tensor_output(&f16), tensor_bad_mean);
  std::memset(dst.data(), CANARY, f16_bytes);
  // Result 5 comes from process itself, so the frame never starts, no callback is counted and the
  // buffer keeps its canaries.
  EXPECT_EQ(proc.process(dst.data(), src_data(), in_params, out, {0}), 5);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(frames, 0);
  for (int i = 0; i < f16_bytes; ++i) ASSERT_EQ(dst.data()[i], CANARY) << i;

  // Accepted again: the record now set, or none.
  f16.mean[0] = 0.5f;
  ASSERT_EQ(proc.set_tensor_output(&f16), 0);
  EXPECT_EQ(proc.process(dst.data(), src_data(), in_params, out, {0}), 0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(proc.frame_status(), 0);
  // An accepted record, then a refused one, then null: clearing the record also lifts the refusal,
  // and the next frame is a plain planar one.
  ASSERT_EQ(proc.set_tensor_output(&f16), 0);
  f16.std[2] = -1.0f;
  ASSERT_EQ(proc.set_tensor_output(&f16), tensor_bad_std);
  ASSERT_EQ(proc.set_tensor_output(nullptr), 0);
  lumora_test::aligned_bytes planes(size_t{3} * 128 * h);
  const frame_params_t planar{{w, h}, 128, h, LUMORA_FORMAT_RGB8_PLANAR};
  EXPECT_EQ(proc.process(planes.data(), src_data(), in_params, planar, {0}), 0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(proc.frame_status(), 0);
  // Counts the f16 frame and the planar frame; the refused one left no trace.
  EXPECT_EQ(frames, 2);
}

TEST_F(ProcessorTensor, RefusesBadRecordsSizesAndAlignmentsBeforeTheFrame) {
  tensor_params_t bad;
  bad.std[1] = 0.0f;
  EXPECT_EQ(proc.set_tensor_output(&bad), tensor_bad_std);

  tensor_params_t p;      // f32, packed CHW
  // A row of 40 floats needs 160 bytes and this gives 80. The record alone cannot show that, so
  // set_tensor_output accepts it and process refuses it once the output width is known.
  p.row_stride = 4 * 20;  // too short for a 40-wide tensor
  ASSERT_EQ(proc.set_tensor_output(&p), 0);
  const size_t bytes = 3 * 40 * 30 * 4;
  lumora_test::aligned_bytes dst(bytes + 256, CANARY);
  // 128 canary bytes lie on each side of the tensor, and the offset keeps the block's 128-byte
  // alignment, so the shifts below are the only misalignment.
  uint8_t* d = dst.data() + 128;
  const frame_params_t out{{40, 30}, 0, 0, LUMORA_FORMAT_RGB8_PLANAR};
  EXPECT_EQ(proc.process(d, src_data(), in_params, out, {0}), 5);
  // The width is 2147483648, one more than the largest int, and has to be refused before it is
  // converted or multiplied.
  const frame_params_t huge{{0x80000000u, 30}, 0, 0, LUMORA_FORMAT_RGB8_PLANAR};
  p.row_stride = 0;
  ASSERT_EQ(proc.set_tensor_output(&p), 0);
  EXPECT_EQ(proc.process(d, src_data(), in_params, huge, {0}), 5);
  EXPECT_EQ(proc.process(d + 2, src_data(), in_params, out, {0}), 1);  // f32 needs 4 bytes
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(frames, 0);
  for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst.data()[i], CANARY);

  // Four-byte alignment is enough, and the tensor is exactly its elements.
  EXPECT_EQ(proc.process(d + 4, src_data(), in_params, out, {0}), 0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(proc.frame_status(), 0);
  EXPECT_EQ(frames, 1);
  for (size_t i = 0; i < dst.size(); ++i) {
    // The tensor starts at 128 + 4 = 132 and holds 14400 bytes, so bytes 132 to 14531 may change
    // and the rest must not.
    if (i < 128 + 4 || i >= 128 + 4 + bytes) {
      ASSERT_EQ(dst.data()[i], CANARY) << i;
    }
  }
}

}  // namespace
