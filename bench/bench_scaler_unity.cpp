// The 1:1 path of the scaler on a 1920x1080 plane, beside memcpy of the same
// bytes: plain copy, and with crops of two samples and two rows (beside the
// same rows copied from two bytes in).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "hscaler/zeb_scaler.h"

namespace {

constexpr int W = 1920;
constexpr int H = 1080;

struct plane {
  std::vector<uint8_t> storage = std::vector<uint8_t>(static_cast<size_t>(W) * H + 128);
  uint8_t* data() {
    auto p = reinterpret_cast<uintptr_t>(storage.data());
    return reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127});
  }
};

void run_scaler(benchmark::State& state, const float* scales) {
  plane in;
  plane out;
  for (size_t i = 0; i < in.storage.size(); ++i) in.storage[i] = static_cast<uint8_t>(i * 7);
  const int need = zebScalerDirect(W, H, nullptr, 0, W, H, nullptr, 0, scales, 0, nullptr, 0);
  std::vector<uint8_t> work(static_cast<size_t>(need) + 128);
  void* aligned_work =
      reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(work.data()) + 127) & ~uintptr_t{127});
  for (auto _ : state) {
    const int r = zebScalerDirect(W, H, in.data(), W, W, H, out.data(), W, scales, 0, aligned_work,
                                  static_cast<unsigned int>(need));
    if (r != res_OK) state.SkipWithError("scaler failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{W} * H);
}

void BM_memcpy_plane(benchmark::State& state) {
  plane in;
  plane out;
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), static_cast<size_t>(W) * H);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{W} * H);
}

// The floor of the cropped case: each row copied from two bytes in.
void BM_memcpy_rows_shift2(benchmark::State& state) {
  plane in;
  plane out;
  for (auto _ : state) {
    for (int r = 0; r < H; ++r) {
      const size_t row = static_cast<size_t>(r) * W;
      std::memcpy(out.data() + row, in.data() + row + 2, W - 2);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{W} * H);
}

void BM_unity_1920x1080(benchmark::State& state) { run_scaler(state, nullptr); }

void BM_unity_crop2_1920x1080(benchmark::State& state) {
  const float scales[4] = {1.0f, 1.0f, 2.0f, 2.0f};
  run_scaler(state, scales);
}

}  // namespace

BENCHMARK(BM_memcpy_plane);
BENCHMARK(BM_memcpy_rows_shift2);
BENCHMARK(BM_unity_1920x1080);
BENCHMARK(BM_unity_crop2_1920x1080);
BENCHMARK_MAIN();
