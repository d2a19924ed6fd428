// Small frames, where the cost of a call is its set-up rather than its
// pixels: a 64x64 RGB888 frame (rows of R, G, B triples, as a numpy image)
// scaled to 32x32, one thread, hot, through the frame pipeline and beside
// OpenCV's resize (INTER_AREA), interleaved out and split into planes.
// A second pair of cases alternates two geometries on one pipeline, as a
// caller serving two networks does.
//
//   taskset -c 3 bench_small_frames --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pipeline/pipeline.h"

#include "peers.h"

namespace {

constexpr int IN_SIDE = 64;
constexpr int OUT_SIDE = 32;

std::vector<uint8_t> frame_bytes(int w, int h) {
  std::vector<uint8_t> v(size_t{3} * w * h);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  return v;
}

// 128-aligned output memory of `bytes`.
class aligned_out {
 public:
  explicit aligned_out(size_t bytes) : m_bytes(bytes + 128) {}
  uint8_t* get() {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_bytes.data()) + 127) &
                                      ~uintptr_t{127});
  }

 private:
  std::vector<uint8_t> m_bytes;
};

Lumora::pipeline_settings settings(int side, Lumora::output_kind output) {
  Lumora::pipeline_settings s;
  s.out_width = s.out_height = side;
  s.edge = Lumora::scaler_edge::extend;  // the Python package's default
  s.output = output;
  return s;
}

void pipeline_case(benchmark::State& state, Lumora::output_kind output) {
  const std::vector<uint8_t> in = frame_bytes(IN_SIDE, IN_SIDE);
  const Lumora::frame_view v = Lumora::rgb888_view(in.data(), IN_SIDE, IN_SIDE, 3 * IN_SIDE);
  const Lumora::pipeline_settings s = settings(OUT_SIDE, output);
  aligned_out out(Lumora::FramePipeline::check(v, s).output_bytes);
  Lumora::FramePipeline p;
  for (auto _ : state) {
    const Lumora::pipeline_result r = p.run(v, s, out.get());
    if (!r.ok()) return state.SkipWithError(r.reason.c_str());
    benchmark::ClobberMemory();
  }
}

// 64x64 -> 32x32 and 96x96 -> 48x48 in turn on one pipeline.
void pipeline_alternating(benchmark::State& state) {
  const std::vector<uint8_t> in = frame_bytes(96, 96);
  const Lumora::frame_view views[2] = {Lumora::rgb888_view(in.data(), IN_SIDE, IN_SIDE, 3 * 96),
                                       Lumora::rgb888_view(in.data(), 96, 96, 3 * 96)};
  const Lumora::pipeline_settings s[2] = {settings(OUT_SIDE, Lumora::output_kind::rgb888),
                                          settings(48, Lumora::output_kind::rgb888)};
  aligned_out out(3 * 48 * 48);
  Lumora::FramePipeline p;
  int k = 0;
  for (auto _ : state) {
    const Lumora::pipeline_result r = p.run(views[k], s[k], out.get());
    if (!r.ok()) return state.SkipWithError(r.reason.c_str());
    benchmark::ClobberMemory();
    k ^= 1;
  }
}

BENCHMARK_CAPTURE(pipeline_case, lumora_rgb888, Lumora::output_kind::rgb888);
BENCHMARK_CAPTURE(pipeline_case, lumora_planes, Lumora::output_kind::planes);
BENCHMARK(pipeline_alternating)->Name("pipeline_case/lumora_two_geometries");

#ifdef LUMORA_BENCH_OPENCV
void opencv_case(benchmark::State& state, bool planes) {
  std::vector<uint8_t> in = frame_bytes(IN_SIDE, IN_SIDE);
  const cv::Mat src(IN_SIDE, IN_SIDE, CV_8UC3, in.data());
  cv::Mat small(OUT_SIDE, OUT_SIDE, CV_8UC3);
  std::vector<cv::Mat> split(3);
  for (cv::Mat& m : split) m.create(OUT_SIDE, OUT_SIDE, CV_8UC1);
  for (auto _ : state) {
    cv::resize(src, small, cv::Size(OUT_SIDE, OUT_SIDE), 0, 0, cv::INTER_AREA);
    if (planes) cv::split(small, split);
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(opencv_case, opencv_area_rgb888, false);
BENCHMARK_CAPTURE(opencv_case, opencv_area_planes, true);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef LUMORA_BENCH_OPENCV
  cv::setNumThreads(1);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
