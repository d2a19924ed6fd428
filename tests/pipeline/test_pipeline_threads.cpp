// One frame on several threads: the bytes of every thread count are those
// of one thread, on every route, rotation and output kind, for every format
// read from its rows and every Bayer order, depth, packing and demosaic; the
// output is written only within its bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline_test_frames.h"
#include "utils/threading/threadpool.h"
#include "view_test_memory.h"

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

// The frame through one pipeline at every thread count from 2 up, against
// one thread.
void expect_every_count_as_one(const Lumora::frame_view& in, pipeline_settings s) {
  s.threads = 1;
  FramePipeline one;
  const std::vector<uint8_t> expected = run_guarded(one, in, s);
  ASSERT_FALSE(expected.empty());
  FramePipeline many;
  for (int t = 2; t <= most_threads(); ++t) {
    s.threads = t;
    EXPECT_EQ(run_guarded(many, in, s), expected) << t << " threads";
  }
}

// Shapes the rows routes and the Bayer route are tried on: shrinks, a zoom,
// the three modes, rotations, every output kind, a shrink beyond 16x.
const threads_case ROW_SHAPES[] = {
    {pixel_format::rgb888, false, 641, 481, 300, 201, scale_mode::stretch, 0, output_kind::planes,
     CHW},
    {pixel_format::rgb888, false, 400, 300, 224, 224, scale_mode::fit, 90, output_kind::tensor,
     HWC},
    {pixel_format::rgb888, false, 500, 282, 160, 240, scale_mode::fill, 180, output_kind::rgb888,
     CHW},
    {pixel_format::rgb888, false, 120, 90, 333, 250, scale_mode::stretch, 270, output_kind::packed,
     CHW},
    {pixel_format::rgb888, false, 2000, 1500, 90, 60, scale_mode::stretch, 0, output_kind::planes,
     CHW},
};

// Bytes with detail in every plane; 10-bit words get their unused bits too.
uint8_t row_byte(int k, int i, int r) {
  return static_cast<uint8_t>((i * 7 + r * 13 + k * 29 + (i / 5 + r / 3) % 2 * 60) % 256);
}

TEST(PipelineThreads, EveryFormatReadFromItsRowsGivesTheBytesOfOneThread) {
  // The formats read from their rows; NV12 and I420 at odd addresses too.
  const pixel_format formats[] = {
      pixel_format::rgb888, pixel_format::bgr,    pixel_format::rgba, pixel_format::bgra,
      pixel_format::argb,   pixel_format::abgr,   pixel_format::rgbx, pixel_format::bgrx,
      pixel_format::xrgb,   pixel_format::xbgr,   pixel_format::gray, pixel_format::nv12,
      pixel_format::i420,   pixel_format::nv21,   pixel_format::yv12, pixel_format::i422,
      pixel_format::yuyv,   pixel_format::uyvy,   pixel_format::i444, pixel_format::p010,
      pixel_format::i010,   pixel_format::i444_10};
  int n = 0;
  for (const pixel_format f : formats)
    for (int i = 0; i < 2; ++i, ++n) {
      const threads_case& c = ROW_SHAPES[n % std::size(ROW_SHAPES)];
      SCOPED_TRACE(std::string(Lumora::pixel_format_name(f)) + " " + std::to_string(c.in_w) + "x" +
                   std::to_string(c.in_h) + " -> " + std::to_string(c.out_w) + "x" +
                   std::to_string(c.out_h) + " rotated " + std::to_string(c.rotate));
      // rgb888 rows 1 byte beyond whole pixels apart: read from its rows.
      const lumora_test::format_memory in(f, c.in_w, c.in_h, row_byte, 1);
      expect_every_count_as_one(in.view(Lumora::LUMORA_YUV_BT709, Lumora::LUMORA_YUV_FULL),
                                settings_of(c));
    }
}

TEST(PipelineThreads, EveryBayerOrderDepthAndDemosaicGivesTheBytesOfOneThread) {
  int n = 0;
  for (const Lumora::demosaic_method m :
       {Lumora::demosaic_method::mhc, Lumora::demosaic_method::quad})
    for (const pixel_format order : lumora_test::orders)
      for (const lumora_test::depth d : lumora_test::depths) {
        const threads_case& c = ROW_SHAPES[n++ % std::size(ROW_SHAPES)];
        SCOPED_TRACE(std::string(Lumora::pixel_format_name(order)) + " " + std::to_string(d.bits) +
                     (d.packing == Lumora::raw_packing::mipi ? " mipi" : "") +
                     (m == Lumora::demosaic_method::quad ? " quad " : " mhc ") +
                     std::to_string(c.in_w) + "x" + std::to_string(c.in_h) + " -> " +
                     std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        // Even sizes, twice as large for quad's half.
        const int scale = m == Lumora::demosaic_method::quad ? 2 : 1;
        const lumora_test::raw_memory raw(order, scale * (c.in_w + c.in_w % 2),
                                          scale * (c.in_h + c.in_h % 2), d);
        pipeline_settings s = settings_of(c);
        s.demosaic = m;
        s.black_level = n % 2 == 0 ? 0 : (1 << (d.bits - 4));
        s.raw_gains =
            n % 2 == 0 ? std::array<int, 3>{256, 256, 256} : std::array<int, 3>{420, 256, 610};
        expect_every_count_as_one(raw.view(), s);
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
