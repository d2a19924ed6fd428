// Frame operations on a 1920x1080 plane beside memcpy of the same bytes, the
// transposes on planes whose strides map rows onto few cache sets, and the
// whole RGB planar processor on one frame.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_status.h"
#include "hscaler/zeb_scaler.h"
#include "post_proc/frame_transforms.h"
#include "post_proc/gamma_correction.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "post_proc/tensor.h"
#include "post_proc/white_balance.h"
#include "utils/threading/threadpool.h"

using namespace Lumora;

namespace {

constexpr int W = 1920, H = 1080;
constexpr int WR = 1920, HR = 1152;  // rounded up to 128

// A 128-aligned block filled with varied bytes.
class block {
 public:
  explicit block(size_t size) : storage_(size + 128) {
    for (size_t i = 0; i < storage_.size(); ++i)
      storage_[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  }
  uint8_t* data() {
    auto p = reinterpret_cast<uintptr_t>(storage_.data());
    return reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127});
  }

 private:
  std::vector<uint8_t> storage_;
};

void report_bytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_memcpy_plane(benchmark::State& state) {
  const size_t bytes = size_t{W} * H;
  block in(bytes), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  report_bytes(state, bytes);
}
BENCHMARK(BM_memcpy_plane);

void BM_copy_plane(benchmark::State& state) {
  block in(size_t{W} * H), out(size_t{W} * H);
  for (auto _ : state) {
    must_succeed(copy(W, H, W, W, in.data(), out.data()), "copy");
    benchmark::ClobberMemory();
  }
  report_bytes(state, size_t{W} * H);
}
BENCHMARK(BM_copy_plane);

// copy of planes 2048 bytes wide from 64 KiB to 24 MiB beside memcpy of the
// same bytes, in cache: where streaming stores stop costing (utils/plane_copy.h).
void copy_sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("KiB");
  for (const int kib : {64, 256, 1024, 2048, 4096, 8192, 16384, 24576}) b->Arg(kib);
}

void BM_memcpy_bytes(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 10;
  block in(bytes), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  report_bytes(state, bytes);
}
BENCHMARK(BM_memcpy_bytes)->Apply(copy_sizes);

void BM_copy_bytes(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0)) / 2;
  const size_t bytes = size_t{2048} * rows;
  block in(bytes), out(bytes);
  for (auto _ : state) {
    must_succeed(copy(2048, rows, 2048, 2048, in.data(), out.data()), "copy");
    benchmark::ClobberMemory();
  }
  report_bytes(state, bytes);
}
BENCHMARK(BM_copy_bytes)->Apply(copy_sizes);

void BM_rotate(benchmark::State& state) {
  const auto dir = static_cast<Rotate>(state.range(0));
  const bool turned = dir == Rotate::CW_90 || dir == Rotate::CW_270;
  block in(size_t{HR} * WR), out(size_t{WR} * HR);
  int off = 0;
  for (auto _ : state) {
    must_succeed(rotate(W, H, WR, turned ? HR : WR, off, dir, in.data(), out.data()), "rotate");
    benchmark::ClobberMemory();
  }
  report_bytes(state, size_t{W} * H);
}
BENCHMARK(BM_rotate)->ArgName("dir")->Arg(1)->Arg(2)->Arg(3);

void BM_transpose(benchmark::State& state) {
  block in(size_t{HR} * WR), out(size_t{WR} * HR);
  for (auto _ : state) {
    must_succeed(transpose(W, H, WR, HR, in.data(), out.data()), "transpose");
    benchmark::ClobberMemory();
  }
  report_bytes(state, size_t{W} * H);
}
BENCHMARK(BM_transpose);

// The transposes and quarter turns over width x height planes with
// 128-rounded strides, beside memcpy of the same width x height bytes. The
// strides of 1024x768, 2048x1024, 4096x512 and 3840x2160 are multiples of
// 256 or 512 bytes, which crowd a tile's rows into a few cache sets;
// 1920x1080 is the control.
int rounded_128(int n) { return (n + 127) / 128 * 128; }

void BM_memcpy_sized(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1);
  block in(bytes), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  report_bytes(state, bytes);
}

// dir 0 is the transpose, 1 and 3 the quarter turns.
void BM_transpose_sized(benchmark::State& state) {
  const int dir = static_cast<int>(state.range(0));
  const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
  const int wr = rounded_128(w), hr = rounded_128(h);
  block in(size_t{static_cast<unsigned>(hr)} * wr), out(size_t{static_cast<unsigned>(wr)} * hr);
  int off = 0;
  for (auto _ : state) {
    if (dir == 0)
      must_succeed(transpose(w, h, wr, hr, in.data(), out.data()), "transpose");
    else
      must_succeed(rotate(w, h, wr, hr, off, static_cast<Rotate>(dir), in.data(), out.data()),
                   "rotate");
    benchmark::ClobberMemory();
  }
  report_bytes(state, size_t{static_cast<unsigned>(w)} * h);
}

constexpr int SIZED_PLANES[][2] = {{1920, 1080}, {1024, 768},  {2048, 1024}, {4096, 512},
                                   {3840, 2160}, {1000, 1536}, {1920, 2048}};

void sized_planes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"});
  for (const auto& p : SIZED_PLANES) b->Args({p[0], p[1]});
}
void sized_transposes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"dir", "w", "h"});
  for (const auto& p : SIZED_PLANES)
    for (const int dir : {0, 1, 3}) b->Args({dir, p[0], p[1]});
}
BENCHMARK(BM_memcpy_sized)->Apply(sized_planes);
BENCHMARK(BM_transpose_sized)->Apply(sized_transposes);

void BM_white_balance(benchmark::State& state) {
  block in(size_t{W} * H), out(size_t{W} * H);
  const white_balance_params_t p{8, 4, 180, 7};
  for (auto _ : state) {
    must_succeed(white_balance(W, H, W, W, p, in.data(), out.data()), "white_balance");
    benchmark::ClobberMemory();
  }
  report_bytes(state, size_t{W} * H);
}
BENCHMARK(BM_white_balance);

void BM_gamma_correction(benchmark::State& state) {
  block in(size_t{W} * H), out(size_t{W} * H);
  gamma_correction_params_t g;
  for (int i = 0; i < 256; ++i) g.lut[i] = static_cast<uint8_t>(255 - i);
  for (auto _ : state) {
    must_succeed(gamma_correction(W, H, W, W, g, in.data(), out.data()), "gamma_correction");
    benchmark::ClobberMemory();
  }
  report_bytes(state, size_t{W} * H);
}
BENCHMARK(BM_gamma_correction);

// The packing writes three bytes per pixel; its memcpy reference moves the
// same output bytes.
void BM_memcpy_packed(benchmark::State& state) {
  const size_t bytes = size_t{3} * W * H;
  block in(bytes), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  report_bytes(state, bytes);
}
BENCHMARK(BM_memcpy_packed);

void BM_rgb888_pack(benchmark::State& state) {
  const frame_params_t planes{{W, H}, W, H, LUMORA_FORMAT_RGB8_PLANAR};
  block in(size_t{3} * W * H), out(size_t{3} * W * H);
  const RgbPlanarPtrs ptrs(in.data(), planes);
  for (auto _ : state) {
    must_succeed(rgb_planar_to_rgb_packed(W, H, W, 3 * W, ptrs, out.data()),
                 "rgb_planar_to_rgb_packed");
    benchmark::ClobberMemory();
  }
  report_bytes(state, size_t{3} * W * H);
}
BENCHMARK(BM_rgb888_pack);

// Three 224x224 planes to a normalized tensor, per element type (0 f32,
// 1 f16, 2 i8) and layout (0 CHW, 1 HWC), on the active kernel set
// (LUMORA_KERNEL_SET=NAME picks another).
void BM_tensor_224(benchmark::State& state) {
  constexpr int S = 224;
  const tensor_dtype dtypes[] = {tensor_dtype::f32, tensor_dtype::f16, tensor_dtype::i8};
  tensor_params_t t;
  t.dtype = dtypes[state.range(0)];
  t.layout = state.range(1) ? tensor_layout::hwc : tensor_layout::chw;
  const float mean[3] = {0.485f, 0.456f, 0.406f}, std[3] = {0.229f, 0.224f, 0.225f};
  for (int c = 0; c < 3; ++c) {
    t.mean[c] = mean[c];
    t.std[c] = std[c];
  }
  t.qscale = 0.0186f;
  block in(size_t{3} * S * S), out(tensor_geometry(t, S, S).bytes);
  const uint8_t* const planes[3] = {in.data(), in.data() + S * S, in.data() + 2 * S * S};
  for (auto _ : state) {
    must_succeed(planes_to_tensor(planes, S, S, S, t, out.data()), "planes_to_tensor");
    benchmark::ClobberMemory();
  }
  report_bytes(state, tensor_geometry(t, S, S).bytes);
}
BENCHMARK(BM_tensor_224)->ArgNames({"dtype", "hwc"})->ArgsProduct({{0, 1, 2}, {0, 1}});

int on_done(void*, void*) { return 0; }

// One frame through the processor on a one-thread pool, waiting for its
// callback, or on a caller-thread pool (the chain inside process, as the
// tool and the Python package run it): planar in, out_w x out_h RGB888.
void run_processor(benchmark::State& state, int in_w, int in_h, int out_w, int out_h,
                   int rotate = 90, bool on_caller = false) {
  const bool served = zebScalerDirect(in_w, in_h, nullptr, WR, out_h, out_w, nullptr, 128, nullptr,
                                      opts_COMPLIANT, nullptr, 0) > 0;
  block probe_in(size_t{WR} * HR), probe_out(size_t{WR} * HR);
  if (!served || zebScalerDirect(in_w, in_h, probe_in.data(), (in_w + 127) & ~127, out_h, out_w,
                                 probe_out.data(), (out_h + 127) & ~127, nullptr, opts_COMPLIANT,
                                 nullptr, 0) == res_INTERNAL_ERR) {
    state.SkipWithError("the scaler does not serve this geometry yet");
    return;
  }
  auto pool = on_caller ? std::make_unique<ThreadPool>(ThreadPool::caller_thread)
                        : std::make_unique<ThreadPool>(1);
  out_buf_done_clbk_info_t info{OutBufDoneCaller::TERM_CALLER, nullptr, on_done};
  white_balance_params_t wb[3] = {{8, 4, 180, 7}, {0, 0, 128, 7}, {4, 2, 150, 7}};
  gamma_correction_params_t gamma[3];
  for (auto& g : gamma)
    for (int i = 0; i < 256; ++i) g.lut[i] = static_cast<uint8_t>(255 - i);
  RgbPlanarProcessor proc;
  must_succeed(proc.init(pool.get(), info, wb, gamma), "init");
  const uint32_t in_stride = (static_cast<uint32_t>(in_w) + 127) & ~127u;
  const frame_params_t in_params{{static_cast<uint32_t>(in_w), static_cast<uint32_t>(in_h)},
                                 in_stride,
                                 static_cast<uint32_t>(in_h),
                                 LUMORA_FORMAT_RGB8_PLANAR};
  const frame_params_t out_params{{static_cast<uint32_t>(out_w), static_cast<uint32_t>(out_h)},
                                  static_cast<uint32_t>(out_w),
                                  static_cast<uint32_t>(out_h),
                                  LUMORA_FORMAT_RGB888};
  block src(size_t{3} * in_stride * in_h), dst(size_t{3} * out_w * out_h);
  for (auto _ : state) {
    must_succeed(proc.process(dst.data(), src.data(), in_params, out_params, {rotate}), "process");
    must_succeed(pool->wait(), "wait");
  }
  proc.term();
  state.SetItemsProcessed(state.iterations());
}

void BM_processor_1920x1080_to_640x360_rgb888_rot90(benchmark::State& state) {
  run_processor(state, 1920, 1080, 640, 360);
}
BENCHMARK(BM_processor_1920x1080_to_640x360_rgb888_rot90)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Same size in and out (the scaler's 1:1 path): 1080x1920 planar turned into
// 1920x1080 RGB888.
void BM_processor_1080x1920_to_1920x1080_rgb888_rot90(benchmark::State& state) {
  run_processor(state, 1080, 1920, 1920, 1080);
}
BENCHMARK(BM_processor_1080x1920_to_1920x1080_rgb888_rot90)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A small frame, where handing it to a pool thread and waking up again
// costs as much as the chain: the same call on both pools.
void BM_processor_64x64_to_32x32_rgb888(benchmark::State& state) {
  run_processor(state, 64, 64, 32, 32, 0, state.range(0) != 0);
}
BENCHMARK(BM_processor_64x64_to_32x32_rgb888)
    ->ArgName("caller_thread")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
