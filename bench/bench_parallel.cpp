// Multi-core scaling: one 3840x2160 -> 1920x1080 plane split into row bands
// on a pool (zebScalerParallel), and whole frames through several
// processors, each on its own one-thread pool with one frame in flight (how
// `lumora batch -j N` runs).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_status.h"
#include "hscaler/zeb_scaler_parallel.h"
#include "pipeline/pipeline.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "utils/threading/threadpool.h"

namespace {

// A 128-aligned block of varied bytes.
class block {
 public:
  // std::aligned_alloc wants a size that is a multiple of the alignment, so 200 bytes become 256.
  // The fill covers the requested bytes only, and by writing to them it also has their memory
  // pages mapped before a timed loop first reads or writes the block.
  explicit block(size_t bytes)
      : m_data(static_cast<uint8_t*>(std::aligned_alloc(128, (bytes + 127) & ~size_t{127}))) {
    for (size_t i = 0; i < bytes; ++i) m_data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  }
  ~block() { std::free(m_data); }
  // The destructor frees a raw pointer, so a copy would free it twice. Vectors therefore hold
  // blocks through unique_ptr.
  block(const block&) = delete;
  block& operator=(const block&) = delete;
  uint8_t* data() const { return m_data; }

 private:
  uint8_t* m_data;
};

// Times one plane per iteration. The pool, both planes and the work buffer are set up once,
// outside the loop.
void BM_ScalerParallel_3840x2160_to_1920x1080(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int IN_W = 3840, IN_H = 2160, OUT_W = 1920, OUT_H = 1080;
  ThreadPool pool(static_cast<size_t>(threads - 1));
  block in(size_t{IN_W} * IN_H), out(size_t{OUT_W} * OUT_H);
  // Null planes and an empty work buffer make this a size query: the result sizes the work buffer
  // and is passed back as its length. The timed call must repeat the geometry, strides, edge
  // option, pool and thread count used here, as the size was asked for exactly those.
  const int need = zebScalerParallel(IN_W, IN_H, nullptr, IN_W, OUT_W, OUT_H, nullptr, OUT_W,
                                     nullptr, opts_EXTEND, nullptr, 0, pool, threads);
  block work(static_cast<size_t>(need));
  for (auto _ : state) {
    must_succeed(
        zebScalerParallel(IN_W, IN_H, in.data(), IN_W, OUT_W, OUT_H, out.data(), OUT_W, nullptr,
                          opts_EXTEND, work.data(), static_cast<unsigned>(need), pool, threads),
        "zebScalerParallel");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
// Real time, because the CPU time of the benchmark's own thread leaves out what the pool's workers
// do.
BENCHMARK(BM_ScalerParallel_3840x2160_to_1920x1080)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The bandwidth bound beside it: as many bytes as the scale reads and writes,
// (input + output) / 2, copied by the same number of threads in equal slices.
struct copy_slice_t {
  const uint8_t* src;
  uint8_t* dst;
  size_t bytes;
};

// Takes a void pointer so the pool can run it as a task; the benchmark thread also calls it
// directly for its own slice. The argument is borrowed and must outlive the task.
void copy_slice(void* arg) {
  const auto* c = static_cast<const copy_slice_t*>(arg);
  std::memcpy(c->dst, c->src, c->bytes);
}

// The calling thread copies the first slice and the pool's workers the others, so `threads` copies
// run at once on a pool of `threads - 1`.
void BM_MemcpyParallel_3840x2160_to_1920x1080(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  // (8,294,400 + 2,073,600) / 2 = 5,184,000 bytes. A memcpy both reads and writes its bytes, so
  // the halved sum moves the same 10,368,000 bytes in total as the scale.
  constexpr size_t BYTES = (size_t{3840} * 2160 + size_t{1920} * 1080) / 2;
  ThreadPool pool(static_cast<size_t>(threads - 1));
  block src(BYTES), dst(BYTES);
  std::vector<copy_slice_t> slices;
  // Rounding the share up to 128 keeps the start of each slice aligned. Eight threads get 648,064
  // bytes each instead of 648,000, and the last slice takes the 647,552 that remain; for 1, 2 and
  // 4 threads the division is already exact.
  const size_t share = (BYTES / static_cast<size_t>(threads) + 127) & ~size_t{127};
  for (size_t at = 0; at < BYTES; at += share)
    slices.push_back({src.data() + at, dst.data() + at, std::min(share, BYTES - at)});
  for (auto _ : state) {
    // Starts at 1 because slice 0 stays with this thread; with one thread nothing is queued. The
    // tasks point into `slices`, which must not grow from here on.
    for (size_t i = 1; i < slices.size(); ++i)
      must_succeed(pool.run({&copy_slice, &slices[i]}), "run");
    copy_slice(&slices[0]);
    // Ends the iteration only when the slowest slice is done, and keeps two iterations from
    // writing the same destination.
    must_succeed(pool.wait(), "wait");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyParallel_3840x2160_to_1920x1080)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Does nothing: the benchmark learns that a frame is finished from the pool's wait, not from this
// callback.
int on_done(void*, void*) { return 0; }

// N processors side by side: frames per second is the throughput a batch of
// images gets from N jobs.
void BM_Processors_1920x1080_to_640x360_rgb888_rot90(benchmark::State& state) {
  using namespace Lumora;
  const int n = static_cast<int>(state.range(0));
  // 1152 is 1080 rounded up to a multiple of 128, so the source block holds three planes of 1920 x
  // 1152 bytes.
  constexpr uint32_t IN_W = 1920, IN_H = 1080, IN_STRIDE = 1920, IN_ROWS = 1152;
  // Declared before the processors and so destroyed after them, since each processor is given a
  // bare pointer to its pool.
  std::vector<std::unique_ptr<ThreadPool>> pools;
  out_buf_done_clbk_info_t info{OutBufDoneCaller::TERM_CALLER, nullptr, on_done};
  const white_balance_params_t wb[3] = {{8, 4, 180, 7}, {0, 0, 128, 7}, {4, 2, 150, 7}};
  gamma_correction_params_t gamma[3];
  for (auto& g : gamma)
    for (int i = 0; i < 256; ++i) g.lut[i] = static_cast<uint8_t>(255 - i);
  const frame_params_t in_params{{IN_W, IN_H}, IN_STRIDE, IN_ROWS, LUMORA_FORMAT_RGB8_PLANAR};
  // The size after the quarter turn: 640x360 becomes 360 wide and 640 high.
  const frame_params_t out_params{{360, 640}, 360, 640, LUMORA_FORMAT_RGB888};
  std::vector<std::unique_ptr<RgbPlanarProcessor>> procs;
  std::vector<std::unique_ptr<block>> srcs, dsts;
  for (int i = 0; i < n; ++i) {
    pools.push_back(std::make_unique<ThreadPool>(1));
    procs.push_back(std::make_unique<RgbPlanarProcessor>());
    must_succeed(procs.back()->init(pools.back().get(), info, wb, gamma), "init");
    srcs.push_back(std::make_unique<block>(size_t{3} * IN_STRIDE * IN_ROWS));
    dsts.push_back(std::make_unique<block>(size_t{3} * 360 * 640));
  }
  for (auto _ : state) {
    // All frames are submitted before the first wait, so the processors overlap. Waiting inside
    // this loop would run them one after another and hide the scaling.
    for (int i = 0; i < n; ++i)
      must_succeed(procs[i]->process(dsts[i]->data(), srcs[i]->data(), in_params, out_params, {90}),
                   "process");
    for (auto& pool : pools) must_succeed(pool->wait(), "wait");
  }
  for (auto& p : procs) p->term();
  // Each iteration finishes n frames, one per processor.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Processors_1920x1080_to_640x360_rgb888_rot90)
    ->ArgName("processors")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// One frame on several threads through the pipeline (settings.threads): a
// 4K camera frame to a turned RGBP frame, a 4K photograph's packed rows to a
// letterboxed float32 tensor, a 12-megapixel raw sensor frame demosaicked
// to a network's 224x224 tensor, and 1080p 4:4:4 and YUYV frames to 640x360
// planes.
// The thread counts each frame is timed at.
void thread_counts(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8);
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

// Takes the settings by value and sets the thread count before the check, so the output size is
// computed for the same settings the timed runs use. The frame behind `in` belongs to the caller
// and must stay alive until this returns.
void run_pipeline_threads(benchmark::State& state, const Lumora::frame_view& in,
                          Lumora::pipeline_settings s) {
  s.threads = static_cast<int>(state.range(0));
  const Lumora::pipeline_result need = Lumora::FramePipeline::check(in, s);
  must_succeed(need.ok() ? 0 : 1, "check");
  block out(need.output_bytes);
  Lumora::FramePipeline pipeline;
  for (auto _ : state) {
    must_succeed(pipeline.run(in, s, out.data()).ok() ? 0 : 1, "run");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PipelineThreads_NV12_3840x2160_to_RGBP_720x1280_rot90(benchmark::State& state) {
  constexpr int W = 3840, H = 2160;
  block frame(size_t{W} * H * 3 / 2);
  Lumora::frame_view in;
  in.format = Lumora::pixel_format::nv12;
  in.width = W;
  in.height = H;
  in.planes[0] = frame.data();
  // The interleaved chroma follows the luma directly, at byte 8,294,400. It has half the rows but
  // the same stride, as 1920 pairs of two bytes fill 3840.
  in.planes[1] = frame.data() + size_t{W} * H;
  in.strides[0] = in.strides[1] = W;
  Lumora::pipeline_settings s;
  s.out_width = 720;
  s.out_height = 1280;
  s.rotate_degrees = 90;
  s.output = Lumora::output_kind::planes;
  s.edge = Lumora::scaler_edge::extend;
  run_pipeline_threads(state, in, s);
}
BENCHMARK(BM_PipelineThreads_NV12_3840x2160_to_RGBP_720x1280_rot90)->Apply(thread_counts);

// Fitting 3840x2160 into 640x640 scales by 1/6 to 640x360, leaving 280 rows to the letterbox. The
// tensor's element type and layout are left at the settings' defaults.
void BM_PipelineThreads_RGB888_3840x2160_to_640x640_fit_f32(benchmark::State& state) {
  constexpr int W = 3840, H = 2160;
  block frame(size_t{W} * H * 3);
  Lumora::pipeline_settings s;
  s.out_width = s.out_height = 640;
  s.mode = Lumora::scale_mode::fit;
  s.edge = Lumora::scaler_edge::extend;
  s.output = Lumora::output_kind::tensor;
  run_pipeline_threads(state, Lumora::rgb888_view(frame.data(), W, H, size_t{3} * W), s);
}
BENCHMARK(BM_PipelineThreads_RGB888_3840x2160_to_640x640_fit_f32)->Apply(thread_counts);

void BM_PipelineThreads_Bayer_4000x3000_to_224x224_f32(benchmark::State& state) {
  // A raw sensor frame has one byte per pixel in a single plane, 12,000,000 bytes here.
  constexpr int W = 4000, H = 3000;
  block frame(size_t{W} * H);
  Lumora::frame_view in;
  in.format = Lumora::pixel_format::bayer_rggb;
  in.width = W;
  in.height = H;
  in.planes[0] = frame.data();
  in.strides[0] = W;
  Lumora::pipeline_settings s;
  s.out_width = s.out_height = 224;
  s.output = Lumora::output_kind::tensor;
  run_pipeline_threads(state, in, s);
}
BENCHMARK(BM_PipelineThreads_Bayer_4000x3000_to_224x224_f32)->Apply(thread_counts);

// A 1920x1080 frame of a YUV format read from its rows, to 640x360 planes.
void run_yuv_rows_threads(benchmark::State& state, Lumora::pixel_format format) {
  constexpr int W = 1920, H = 1080;
  Lumora::frame_view in;
  in.format = format;
  in.width = W;
  in.height = H;
  size_t bytes = 0;
  // A first pass adds up the plane sizes, the second lays the planes back to back without row
  // padding. I444 gives three planes of 2,073,600 bytes; YUYV gives one plane with rows of 3840
  // bytes, 4,147,200 in all.
  for (int k = 0; k < Lumora::pixel_format_planes(format); ++k)
    bytes += Lumora::pixel_format_row_bytes(format, k, W) * Lumora::pixel_format_rows(format, k, H);
  block frame(bytes);
  size_t at = 0;
  for (int k = 0; k < Lumora::pixel_format_planes(format); ++k) {
    in.planes[k] = frame.data() + at;
    in.strides[k] = Lumora::pixel_format_row_bytes(format, k, W);
    at += in.strides[k] * Lumora::pixel_format_rows(format, k, H);
  }
  Lumora::pipeline_settings s;
  s.out_width = 640;
  s.out_height = 360;
  s.output = Lumora::output_kind::planes;
  run_pipeline_threads(state, in, s);
}

void BM_PipelineThreads_I444_1920x1080_to_RGBP_640x360(benchmark::State& state) {
  run_yuv_rows_threads(state, Lumora::pixel_format::i444);
}
void BM_PipelineThreads_YUYV_1920x1080_to_RGBP_640x360(benchmark::State& state) {
  run_yuv_rows_threads(state, Lumora::pixel_format::yuyv);
}
BENCHMARK(BM_PipelineThreads_I444_1920x1080_to_RGBP_640x360)->Apply(thread_counts);
BENCHMARK(BM_PipelineThreads_YUYV_1920x1080_to_RGBP_640x360)->Apply(thread_counts);

}  // namespace

BENCHMARK_MAIN();
