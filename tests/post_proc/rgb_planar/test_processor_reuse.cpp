// One processor across frames of alternating scalings keeps its scaling
// programs for the frames that share one and rebuilds them for the others:
// every frame gives the bytes of a fresh processor, whatever came before
// it, and writes nothing past its output (a guard page follows it).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "post_proc/plane_test_utils.h"
#include "post_proc/rgb_planar/prepared_frame_scaler.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "support/guard_pages.h"
#include "support/kernel_sets.h"
#include "utils/threading/threadpool.h"

using namespace Lumora;
using lumora_test::pattern_byte;
using lumora_test::round_up_128;

namespace {

constexpr uint8_t OUT_CANARY = 0x3C;

struct frame_job {
  bool packed_in;  // RGB888 rows, else three aligned planes
  int in_w, in_h, out_w, out_h;
  int degrees;
  lumora_format_t out_format;
  scaler_edge edge;
  int bands = 1;  // the chain's bands, on a pool of two threads when more than one
};

std::string describe(const frame_job& j) {
  return std::string(j.packed_in ? "rgb888 " : "planes ") + std::to_string(j.in_w) + "x" +
         std::to_string(j.in_h) + " -> " + std::to_string(j.out_w) + "x" + std::to_string(j.out_h) +
         " rotated " + std::to_string(j.degrees) +
         (j.edge == scaler_edge::extend ? " extend" : " compliant") + " in " +
         std::to_string(j.bands) + " bands";
}

// The input frame of a job: a pattern that shows scaling, channel and edge.
class input_frame {
 public:
  explicit input_frame(const frame_job& j)
      : params_{{u(j.in_w), u(j.in_h)},
                u(j.packed_in ? j.in_w + 7 : round_up_128(j.in_w) + 128),
                u(j.in_h + 2),
                j.packed_in ? LUMORA_FORMAT_RGB888 : LUMORA_FORMAT_RGB8_PLANAR},
        bytes_(size_t{3} * params_.stride * params_.num_scanlines + 128) {
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < j.in_h; ++y)
        for (int x = 0; x < j.in_w; ++x) sample(k, x, y) = pattern_byte(x, y, 11 + k);
  }
  void* data() { return base(); }
  const frame_params_t& params() const { return params_; }

 private:
  static uint32_t u(int v) { return static_cast<uint32_t>(v); }
  uint8_t* base() {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes_.data()) + 127) &
                                      ~uintptr_t{127});
  }
  uint8_t& sample(int k, int x, int y) {
    if (params_.format == LUMORA_FORMAT_RGB888)
      return base()[size_t{3} * (size_t(y) * params_.stride + x) + k];
    return base()[(size_t(k) * params_.num_scanlines + y) * params_.stride + x];
  }

  frame_params_t params_;
  std::vector<uint8_t> bytes_;
};

// A processor on the calling thread, with a white balance and curves that
// change every sample.
class processor_under_test {
 public:
  processor_under_test() {
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 256; ++i) gamma_[k].lut[i] = static_cast<uint8_t>(255 - i + 7 * k);
    done_ = {OutBufDoneCaller::TERM_CALLER, &calls_, [](void* ctx, void*) {
               ++*static_cast<int*>(ctx);
               return 0;
             }};
    EXPECT_EQ(proc_.init(&pool_, done_, WB, gamma_), 0);
  }

  // The job's output bytes, written where a guard page follows them.
  std::vector<uint8_t> run(const frame_job& j) {
    input_frame in(j);
    const bool packed = j.out_format == LUMORA_FORMAT_RGB888;
    const frame_params_t out_params{
        {static_cast<uint32_t>(j.out_w), static_cast<uint32_t>(j.out_h)},
        static_cast<uint32_t>(j.out_w),
        static_cast<uint32_t>(j.out_h),
        j.out_format};
    const size_t bytes = size_t{3} * j.out_w * j.out_h;
    const int span = round_up_128(static_cast<int>(bytes));
    lumora_test::guard_page_block out(1, span);
    std::memset(out.data(), OUT_CANARY, static_cast<size_t>(span));
    proc_.set_edge(j.edge);
    proc_.set_bands(j.bands > 1 ? &band_pool_ : nullptr, j.bands);
    const int calls = calls_;
    EXPECT_EQ(proc_.process(out.data(), in.data(), in.params(), out_params, {j.degrees}), 0);
    EXPECT_EQ(calls_, calls + 1);
    EXPECT_EQ(proc_.frame_status(), 0) << (packed ? "packed out" : "planar out");
    for (int i = static_cast<int>(bytes); i < span; ++i)
      EXPECT_EQ(out.data()[i], OUT_CANARY) << "written past the output, at byte " << i;
    return {out.data(), out.data() + bytes};
  }

 private:
  static constexpr white_balance_params_t WB[3] = {
      {4, 3, 150, 7}, {0, 10, 128, 7}, {20, 0, 255, 7}};
  gamma_correction_params_t gamma_[3]{};
  int calls_ = 0;
  out_buf_done_clbk_info_t done_{};
  ThreadPool pool_{ThreadPool::caller_thread};
  ThreadPool band_pool_{2};
  RgbPlanarProcessor proc_;
};

// Runs the jobs in the given order on one processor; each frame must equal
// its job's frame on a fresh processor.
void expect_fresh_bytes(const std::vector<frame_job>& jobs, const std::vector<int>& order) {
  std::vector<std::vector<uint8_t>> fresh;
  for (const frame_job& j : jobs) fresh.push_back(processor_under_test().run(j));
  processor_under_test reused;
  for (const int i : order) {
    SCOPED_TRACE(describe(jobs[size_t(i)]));
    EXPECT_EQ(reused.run(jobs[size_t(i)]), fresh[size_t(i)]);
  }
}

constexpr auto PLANES = LUMORA_FORMAT_RGB8_PLANAR;
constexpr auto RGB888 = LUMORA_FORMAT_RGB888;
constexpr auto COMPLIANT = scaler_edge::compliant;
constexpr auto EXTEND = scaler_edge::extend;

TEST(ProcessorReuse, AlternatingSizesGiveTheBytesOfFreshProcessors) {
  const std::vector<frame_job> jobs = {
      {false, 64, 64, 32, 32, 0, RGB888, EXTEND},     // shrink, exact 2:1
      {false, 64, 64, 32, 30, 0, RGB888, EXTEND},     // the same but one output row
      {false, 96, 80, 160, 120, 90, PLANES, EXTEND},  // zoom, rotated
      {true, 64, 64, 32, 32, 0, RGB888, EXTEND},      // packed rows, same sizes as the first
      {true, 301, 157, 48, 40, 270, PLANES, EXTEND},  // packed, pre-shrink
      {true, 1200, 90, 40, 30, 180, RGB888, EXTEND},  // packed, beyond 16x: two passes
  };
  expect_fresh_bytes(jobs, {0, 1, 0, 1, 2, 0, 3, 0, 3, 4, 5, 4, 5, 3, 2, 2});
}

TEST(ProcessorReuse, AnEdgeChangeRebuildsTheScaling) {
  const std::vector<frame_job> jobs = {
      {false, 90, 70, 40, 30, 0, PLANES, COMPLIANT},
      {false, 90, 70, 40, 30, 0, PLANES, EXTEND},
      {true, 90, 70, 40, 30, 0, PLANES, COMPLIANT},
      {true, 90, 70, 40, 30, 0, PLANES, EXTEND},
  };
  // The edges differ in the bytes, so a scaling kept across them would show.
  ASSERT_NE(processor_under_test().run(jobs[0]), processor_under_test().run(jobs[1]));
  ASSERT_NE(processor_under_test().run(jobs[2]), processor_under_test().run(jobs[3]));
  expect_fresh_bytes(jobs, {0, 1, 0, 1, 1, 2, 3, 2, 3, 0});
}

// Frames in bands build other programs (packed rows per band and frame)
// over the memory that holds the programs kept for frames in one piece: the
// next one-piece frame builds them again.
TEST(ProcessorReuse, FramesInBandsBetweenFramesInOnePiece) {
  const std::vector<frame_job> jobs = {
      {false, 300, 200, 120, 80, 0, PLANES, EXTEND, 1},
      {false, 300, 200, 120, 80, 0, PLANES, EXTEND, 4},
      {true, 300, 200, 120, 80, 90, RGB888, EXTEND, 1},
      {true, 300, 200, 120, 80, 90, RGB888, EXTEND, 3},
  };
  expect_fresh_bytes(jobs, {0, 1, 0, 1, 0, 2, 3, 2, 3, 2, 0});
}

// Planes in bands keep their scaling too, for as long as the sizes, the edge
// and the band count stay: each band count has its own vertical work shares,
// so a scaling kept across a change of any of them would show in the bytes
// or write past its memory.
TEST(ProcessorReuse, FramesInBandsKeepTheirScalingPerBandCount) {
  const std::vector<frame_job> jobs = {
      {false, 300, 200, 120, 80, 0, PLANES, EXTEND, 1},     // A, one piece
      {false, 211, 157, 320, 240, 90, RGB888, EXTEND, 3},   // B: zoom, rotated
      {false, 211, 157, 320, 240, 90, RGB888, EXTEND, 8},   // B in more bands
      {false, 300, 200, 120, 80, 0, PLANES, EXTEND, 3},     // A in bands
      {false, 300, 200, 120, 80, 0, PLANES, EXTEND, 8},     // more bands
      {false, 300, 200, 120, 80, 0, PLANES, COMPLIANT, 3},  // another edge
      {false, 300, 200, 120, 79, 0, PLANES, EXTEND, 3},     // one output row fewer
      {true, 300, 200, 120, 80, 0, PLANES, EXTEND, 3},      // packed rows in bands
      {true, 300, 200, 120, 80, 0, PLANES, EXTEND, 8},      // in more bands
      {true, 1200, 90, 40, 30, 180, RGB888, EXTEND, 3},     // packed, beyond 16x
      {true, 300, 200, 120, 80, 0, PLANES, COMPLIANT, 3},   // packed, another edge
  };
  expect_fresh_bytes(jobs, {0, 1, 0, 2, 3, 1, 3, 2, 3, 4,  3, 5,  3, 6, 3, 7, 3, 3, 4,
                            4, 0, 3, 7, 8, 7, 0, 7, 9, 10, 7, 10, 8, 3, 7, 8, 8, 9, 9});
}

// A built scaling names the kernel set it was planned under: a frame that
// starts under another set plans and builds with that set's kernels.
TEST(ProcessorReuse, AnotherKernelSetIsAnotherScaling) {
  const frame_params_t in{{64, 64}, 128, 64, LUMORA_FORMAT_RGB8_PLANAR};
  const frame_params_t out{{32, 32}, 128, 128, LUMORA_FORMAT_RGB8_PLANAR};
  const std::vector<std::string> sets = lumora_test::runnable_kernel_sets();
  std::vector<frame_scaling_t> scalings;
  for (const std::string& set : sets) {
    const lumora_test::kernel_set_scope scope(set);
    ASSERT_TRUE(scope.ok()) << set;
    scalings.push_back(frame_scaling(in, out, EXTEND));
    prepared_frame_scaler scaler;
    size_t bytes = 0;
    ASSERT_TRUE(scaler.plan(scalings.back(), bytes));
    std::vector<uint8_t> work(bytes + 128);
    ASSERT_TRUE(scaler.build(reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(work.data()) + 127) & ~uintptr_t{127})));
    EXPECT_TRUE(scaler.serves(frame_scaling(in, out, EXTEND))) << set;
    EXPECT_FALSE(scaler.serves(frame_scaling(in, out, COMPLIANT))) << set;
    scaler.forget();
    EXPECT_FALSE(scaler.serves(frame_scaling(in, out, EXTEND))) << set;
  }
  for (size_t a = 0; a < scalings.size(); ++a)
    for (size_t b = a + 1; b < scalings.size(); ++b)
      EXPECT_FALSE(scalings[a] == scalings[b]) << sets[a] << " / " << sets[b];
}

}  // namespace
