// Shrinking scales through the public entry: horizontal-only shrinks (the
// vertical axis 1:1) and shrinks on both axes. Reported as output megapixels
// per second (items) and input bytes per second (bytes).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "post_proc/scale_plane_mode.h"

namespace {

// Times single-plane scaling calls over Google Benchmark's argument lists. Each benchmark
// allocates a patterned input and an output plane, calls the scaler once with null buffers to
// learn the work size, allocates that much, and then times the same geometry with real buffers.
// Allocation and the size query stay outside the timed loop, so the figures cover the scaling
// calls alone. A negative size or a failed call marks the run as skipped with an error.
struct aligned_plane {
  // Rounds the pitch up to a multiple of 128, so width 300 gives 384 and 1920 stays 1920. The byte
  // count is then a multiple of the alignment too, as std::aligned_alloc expects.
  aligned_plane(int w, int h)
      : pitch((w + 127) & ~127),
        data(static_cast<uint8_t*>(std::aligned_alloc(128, static_cast<size_t>(pitch) * h))) {
    // Writing every byte, padding included, also touches the memory before timing starts.
    for (size_t i = 0; i < static_cast<size_t>(pitch) * h; ++i)
      data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  }
  ~aligned_plane() { std::free(data); }
  // The destructor frees data, so a copy would free it twice.
  aligned_plane(const aligned_plane&) = delete;
  aligned_plane& operator=(const aligned_plane&) = delete;
  int pitch;
  uint8_t* data;
};

void BM_Shrink(benchmark::State& state) {
  const int in_w = static_cast<int>(state.range(0));
  const int in_h = static_cast<int>(state.range(1));
  const int out_w = static_cast<int>(state.range(2));
  const int out_h = static_cast<int>(state.range(3));
  aligned_plane in(in_w, in_h);
  aligned_plane out(out_w, out_h);
  const int need = zebScalerDirect(in_w, in_h, nullptr, in.pitch, out_w, out_h, nullptr, out.pitch,
                                   nullptr, opts_EXTEND, nullptr, 0);
  // Return before the cast below, which would turn a negative size into a huge one.
  if (need < 0) {
    state.SkipWithError("geometry refused");
    return;
  }
  std::vector<uint8_t> work(static_cast<size_t>(need) + 128);
  for (auto _ : state) {
    const int r =
        zebScalerDirect(in_w, in_h, in.data, in.pitch, out_w, out_h, out.data, out.pitch, nullptr,
                        opts_EXTEND, work.data(), static_cast<unsigned>(work.size()));
    if (r != res_OK) {
      state.SkipWithError("scale failed");
      return;
    }
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  // The int64_t operand comes first so that the products are computed in 64 bits.
  state.SetItemsProcessed(state.iterations() * int64_t{out_w} * out_h);
  state.SetBytesProcessed(state.iterations() * int64_t{in_w} * in_h);
}

// Horizontal only.
BENCHMARK(BM_Shrink)
    ->Args({1920, 1080, 640, 1080})
    ->Args({3840, 1080, 1920, 1080})
    ->Unit(benchmark::kMicrosecond);
// Vertical only.
BENCHMARK(BM_Shrink)
    ->Args({3840, 2160, 3840, 1080})
    ->Args({1920, 1080, 1920, 720})
    ->Unit(benchmark::kMicrosecond);
// Both axes.
BENCHMARK(BM_Shrink)
    ->Args({1920, 1080, 640, 360})
    ->Args({3840, 2160, 1920, 1080})
    ->Args({1920, 1080, 1280, 720})
    ->Args({4000, 3000, 300, 300})
    ->Args({640, 480, 224, 224})  // the Python package's per-call overhead is measured against this
    ->Unit(benchmark::kMicrosecond);

// Network inputs from large frames: arg 4 picks pass 1 of the staged shrink
// alone (0: one zebScalerDirect call to the intermediate size), or the
// stretch (1), fit (2) or fill (3) of scale_plane_mode, all with
// opts_COMPLIANT as the tool runs them.
void BM_NetworkInput(benchmark::State& state) {
  const int in_w = static_cast<int>(state.range(0));
  const int in_h = static_cast<int>(state.range(1));
  int out_w = static_cast<int>(state.range(2));
  int out_h = static_cast<int>(state.range(3));
  const int how = static_cast<int>(state.range(4));
  // Overwrites out_w and out_h with the intermediate size, so the output plane below is allocated
  // for pass 1.
  if (how == 0) zebScalerStagedSize(in_w, in_h, out_w, out_h, nullptr, &out_w, &out_h);
  // Maps 1, 2, 3 to mode values 0, 1, 2; for 0 the mode goes unused.
  const auto mode = static_cast<Lumora::scale_mode>(how == 0 ? 0 : how - 1);
  aligned_plane in(in_w, in_h);
  aligned_plane out(out_w, out_h);
  // One lambda serves both the query and the timed calls, which keeps their geometry and options
  // identical.
  const auto call = [&](const uint8_t* src, uint8_t* dst, void* work, unsigned int len) {
    if (how == 0)
      return zebScalerDirect(in_w, in_h, src, in.pitch, out_w, out_h, dst, out.pitch, nullptr,
                             opts_COMPLIANT, work, len);
    return Lumora::scale_plane_mode(in_w, in_h, src, in.pitch, out_w, out_h, dst, out.pitch, mode,
                                    Lumora::pad_mode::gray, opts_COMPLIANT, work, len);
  };
  const int need = call(nullptr, nullptr, nullptr, 0);
  if (need < 0) {
    state.SkipWithError("geometry refused");
    return;
  }
  // A one-row plane serves as 128-aligned scratch memory; its pitch rounds need up, while the
  // calls pass need itself.
  aligned_plane work(need, 1);
  for (auto _ : state) {
    if (call(in.data, out.data, work.data, static_cast<unsigned>(need)) != res_OK) {
      state.SkipWithError("scale failed");
      return;
    }
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{in_w} * in_h);
}

// Each product expands to four runs, one per value of the last argument.
BENCHMARK(BM_NetworkInput)
    ->ArgsProduct({{3840}, {2160}, {224}, {224}, {0, 1, 2, 3}})
    ->ArgsProduct({{4000}, {3000}, {224}, {224}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
