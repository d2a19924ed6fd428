// Zoom throughput of the whole scaler (horizontal and vertical pass), in
// output megapixels per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hscaler/zeb_scaler.h"

namespace {

// An image whose first pixel and row pitch are both 128-aligned. data points into storage, so hand
// a plane on by reference: a copy's data would still point into the original's storage.
struct plane {
  int width;
  int height;
  int pitch;
  std::vector<uint8_t> storage;
  uint8_t* data;

  plane(int w, int h) : width(w), height(h), pitch((w + 127) & ~127) {
    // Aligning up moves the start by at most 127 bytes, and the 128 spare bytes cover that shift.
    storage.resize(static_cast<size_t>(pitch) * h + 128);
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 127) &
                                      ~uintptr_t{127});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        data[static_cast<size_t>(y) * pitch + x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
};

void BM_Zoom(benchmark::State& state, int iw, int ih, int ow, int oh, int options) {
  plane in(iw, ih);
  plane out(ow, oh);
  // Sizing call: without input and work buffer, the result is used as the number of work bytes.
  // The options are passed here too, so the size belongs to the same mode as the timed call.
  const int need = zebScalerDirect(iw, ih, nullptr, in.pitch, ow, oh, out.data, out.pitch, nullptr,
                                   options, nullptr, 0);
  // The spare 128 bytes let wb start on a 128-byte boundary and still have need bytes behind it.
  std::vector<uint8_t> work(static_cast<size_t>(need) + 128);
  auto* wb = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(work.data()) + 127) &
                                        ~uintptr_t{127});
  for (auto _ : state) {
    const int r = zebScalerDirect(iw, ih, in.data, in.pitch, ow, oh, out.data, out.pitch, nullptr,
                                  options, wb, static_cast<unsigned int>(need));
    if (r != 0) state.SkipWithError("scaler failed");
    benchmark::DoNotOptimize(out.data);
  }
  // The counter holds the megapixels of one iteration, and the flag multiplies it by the
  // iterations and divides by the time. A 1920x1080 output is 2.0736, so 1000 iterations in one
  // second show about 2074.
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(ow) * oh * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_Zoom, bilinear_1280x720_to_1920x1080, 1280, 720, 1920, 1080, 0);
BENCHMARK_CAPTURE(BM_Zoom, cubic_1280x720_to_1920x1080, 1280, 720, 1920, 1080, opts_CUBIC);
BENCHMARK_CAPTURE(BM_Zoom, bilinear_640x480_to_1280x960, 640, 480, 1280, 960, 0);
BENCHMARK_CAPTURE(BM_Zoom, cubic_640x480_to_1280x960, 640, 480, 1280, 960, opts_CUBIC);
// Same geometry and filter as the first bilinear case, so the gap between the two figures is the
// effect of opts_NOLOOP.
BENCHMARK_CAPTURE(BM_Zoom, bilinear_noloop_1280x720_to_1920x1080, 1280, 720, 1920, 1080,
                  opts_NOLOOP);
// Each pass alone: horizontal zoom with a vertical copy, and the reverse.
BENCHMARK_CAPTURE(BM_Zoom, bilinear_h_only_1280x1080_to_1920x1080, 1280, 1080, 1920, 1080, 0);
BENCHMARK_CAPTURE(BM_Zoom, cubic_h_only_1280x1080_to_1920x1080, 1280, 1080, 1920, 1080, opts_CUBIC);
BENCHMARK_CAPTURE(BM_Zoom, bilinear_v_only_1920x720_to_1920x1080, 1920, 720, 1920, 1080, 0);
BENCHMARK_CAPTURE(BM_Zoom, cubic_v_only_1920x720_to_1920x1080, 1920, 720, 1920, 1080, opts_CUBIC);

}  // namespace
BENCHMARK_MAIN();
