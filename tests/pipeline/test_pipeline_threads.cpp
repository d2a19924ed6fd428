// One frame on several threads: the bytes of every thread count are those
// of one thread, on every route, rotation and output kind; the output is
// written only within its bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline_test_frames.h"
#include "utils/threading/threadpool.h"

namespace {

using Lumora::FramePipeline;
using Lumora::output_kind;
using Lumora::pipeline_settings;
using Lumora::pipeline_status;
using Lumora::pixel_format;
using Lumora::scale_mode;
using lumora_test::run_guarded;
using lumora_test::view_memory;

struct threads_case {
  pixel_format format;
  bool aligned;
  int in_w, in_h;
  int out_w, out_h;
  scale_mode mode;
  int rotate;
  output_kind output;
  Lumora::tensor_layout layout;
};

pipeline_settings settings_of(const threads_case& c) {
  pipeline_settings s;
  s.out_width = c.out_w;
  s.out_height = c.out_h;
  s.mode = c.mode;
  s.rotate_degrees = c.rotate;
  s.output = c.output;
  s.tensor.layout = c.layout;
  s.tensor.mean[1] = 0.5f;
  s.tensor.std[2] = 0.25f;
  s.packed_format = pixel_format::bgra;
  s.gamma = {Lumora::gamma_lut(1.3), Lumora::identity_lut(), Lumora::gamma_lut(0.8)};
  s.wb[0] = {4, 0, 150, 7};
  return s;
}

// The cores of the machine, at least 4, so that bands above one really run
// side by side.
int most_threads() { return static_cast<int>(std::max(4u, std::thread::hardware_concurrency())); }

constexpr auto CHW = Lumora::tensor_layout::chw;
constexpr auto HWC = Lumora::tensor_layout::hwc;

// Routes: packed rows read in bands (stretch, fill and fit), planes in place,
// 4:2:0 scaled and converted in YUV, an RGB888 view whose stride is not whole
// pixels, and a shrink beyond 16x (two passes); sizes odd and even, above and
// below 128 rows, zooms and shrinks.
const threads_case CASES[] = {
    {pixel_format::rgb888, false, 640, 480, 300, 200, scale_mode::stretch, 0, output_kind::rgb888,
     CHW},
    {pixel_format::rgb888, false, 1001, 777, 333, 257, scale_mode::stretch, 90, output_kind::planes,
     CHW},
    {pixel_format::rgb888, false, 960, 600, 224, 224, scale_mode::fit, 0, output_kind::tensor, CHW},
    {pixel_format::rgb888, false, 960, 600, 224, 160, scale_mode::fill, 270, output_kind::tensor,
     HWC},
    {pixel_format::rgb888, false, 123, 77, 700, 530, scale_mode::stretch, 180, output_kind::packed,
     CHW},
    {pixel_format::rgb_planar, true, 800, 600, 257, 385, scale_mode::stretch, 90,
     output_kind::rgb888, CHW},
    {pixel_format::rgb_planar, true, 640, 360, 640, 360, scale_mode::stretch, 270,
     output_kind::planes, CHW},
    {pixel_format::rgb_planar, false, 500, 300, 200, 200, scale_mode::fit, 180, output_kind::tensor,
     CHW},
    {pixel_format::rgb_planar, true, 4000, 3000, 100, 90, scale_mode::stretch, 0,
     output_kind::planes, CHW},
    {pixel_format::nv12, true, 1920, 1080, 1280, 720, scale_mode::stretch, 90, output_kind::planes,
     CHW},
    {pixel_format::nv12, false, 1280, 720, 333, 333, scale_mode::fit, 0, output_kind::tensor, HWC},
    {pixel_format::i420, true, 722, 406, 250, 130, scale_mode::fill, 180, output_kind::rgb888, CHW},
    {pixel_format::i420, true, 96, 64, 640, 480, scale_mode::stretch, 270, output_kind::packed,
     CHW},
};

TEST(PipelineThreads, EveryThreadCountGivesTheBytesOfOneThread) {
  for (const threads_case& c : CASES) {
    SCOPED_TRACE(std::string(Lumora::pixel_format_name(c.format)) + " " + std::to_string(c.in_w) +
                 "x" + std::to_string(c.in_h) + " -> " + std::to_string(c.out_w) + "x" +
                 std::to_string(c.out_h) + " rotated " + std::to_string(c.rotate));
    const view_memory in(c.format, c.in_w, c.in_h, c.aligned, c.aligned ? 0 : 5);
    pipeline_settings s = settings_of(c);
    FramePipeline one;
    const std::vector<uint8_t> expected = run_guarded(one, in.view(), s);
    ASSERT_FALSE(expected.empty());
    FramePipeline many;  // one object through every count: its threads and memory re-sized
    for (int t = 2; t <= most_threads(); ++t) {
      s.threads = t;
      EXPECT_EQ(run_guarded(many, in.view(), s), expected) << t << " threads";
    }
  }
}

TEST(PipelineThreads, APoolOfTheCallersRunsTheBandsToTheSameBytes) {
  const threads_case& c = CASES[9];
  const view_memory in(c.format, c.in_w, c.in_h, c.aligned, 0);
  pipeline_settings s = settings_of(c);
  FramePipeline one;
  const std::vector<uint8_t> expected = run_guarded(one, in.view(), s);
  // Fewer threads than bands, and the pool's own thread running a frame:
  // there the bands run one after another.
  ThreadPool pool(2);
  FramePipeline shared(pool);
  s.threads = 4;
  EXPECT_EQ(run_guarded(shared, in.view(), s), expected);
  struct job {
    FramePipeline* p;
    const Lumora::frame_view* view;
    const pipeline_settings* s;
    std::vector<uint8_t> bytes;
  } j{&shared, &in.view(), &s, {}};
  ASSERT_EQ(pool.run({[](void* a) {
                        auto* jb = static_cast<job*>(a);
                        jb->bytes = run_guarded(*jb->p, *jb->view, *jb->s);
                      },
                      &j}),
            0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(j.bytes, expected);
}

TEST(PipelineThreads, ThreadsBelowZeroAreRefusedAndZeroTakesTheCores) {
  const threads_case& c = CASES[0];
  pipeline_settings s = settings_of(c);
  const Lumora::frame_view v = Lumora::rgb888_view(nullptr, c.in_w, c.in_h, 3 * c.in_w);
  for (const int t : {-1, -1000, INT32_MIN}) {
    s.threads = t;
    const Lumora::pipeline_result r = FramePipeline::check(v, s);
    EXPECT_EQ(r.status, pipeline_status::bad_settings) << t;
    EXPECT_NE(r.reason.find("threads"), std::string::npos) << r.reason;
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  s.threads = 0;
  EXPECT_EQ(Lumora::pipeline_bands(s), cores);
  s.threads = INT32_MAX;
  EXPECT_EQ(Lumora::pipeline_bands(s), cores);
  s.threads = 1;
  EXPECT_EQ(Lumora::pipeline_bands(s), 1);
  // Many threads on one frame still give its bytes.
  const view_memory in(c.format, c.in_w, c.in_h, false, 0);
  FramePipeline p;
  const std::vector<uint8_t> expected = run_guarded(p, in.view(), s);
  s.threads = INT32_MAX;
  EXPECT_EQ(run_guarded(p, in.view(), s), expected);
}

}  // namespace
