// Every input format on the same jobs, one thread, hot: 1920x1080 to
// 224x224 (stretch) and to 640x640 (fit), RGB888 out, frames at unaligned
// addresses with padded strides, as decoders and cameras hand them over.
//
//   taskset -c 3 bench_formats --benchmark_min_time=0.5

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pipeline/pipeline.h"

namespace {

using Lumora::pixel_format;

constexpr int W = 1920, H = 1080;

struct frame {
  std::vector<uint8_t> bytes;
  Lumora::frame_view view;
};

frame make_frame(pixel_format f) {
  frame fr;
  size_t total = 1;
  size_t offsets[3] = {};
  size_t strides[3] = {};
  const int planes = Lumora::pixel_format_planes(f);
  for (int k = 0; k < planes; ++k) {
    strides[k] = Lumora::pixel_format_row_bytes(f, k, W) + 64;
    offsets[k] = total;
    total += strides[k] * Lumora::pixel_format_rows(f, k, H) + 1;
  }
  fr.bytes.resize(total);
  for (size_t i = 0; i < total; ++i) fr.bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  fr.view.format = f;
  fr.view.width = W;
  fr.view.height = H;
  for (int k = 0; k < planes; ++k) {
    fr.view.planes[k] = fr.bytes.data() + offsets[k];
    fr.view.strides[k] = strides[k];
  }
  return fr;
}

void run(benchmark::State& state, pixel_format f, int side, Lumora::scale_mode mode) {
  const frame fr = make_frame(f);
  Lumora::pipeline_settings s;
  s.out_width = s.out_height = side;
  s.mode = mode;
  s.output = Lumora::output_kind::rgb888;
  const Lumora::pipeline_result c = Lumora::FramePipeline::check(fr.view, s);
  if (!c.ok()) {
    state.SkipWithError(c.reason.c_str());
    return;
  }
  std::vector<uint8_t> out(c.output_bytes + 128);
  auto* dst =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) & ~uintptr_t{127});
  Lumora::FramePipeline p;
  for (auto _ : state) {
    const Lumora::pipeline_result r = p.run(fr.view, s, dst);
    if (!r.ok()) state.SkipWithError(r.reason.c_str());
    benchmark::DoNotOptimize(dst);
  }
}

const pixel_format FORMATS[] = {
    pixel_format::rgb888, pixel_format::bgr,  pixel_format::rgba,    pixel_format::bgrx,
    pixel_format::gray,   pixel_format::nv12, pixel_format::nv21,    pixel_format::yv12,
    pixel_format::i422,   pixel_format::yuyv, pixel_format::uyvy,    pixel_format::i444,
    pixel_format::p010,   pixel_format::i010, pixel_format::i444_10,
};

int register_all() {
  for (pixel_format f : FORMATS) {
    const std::string name = Lumora::pixel_format_name(f);
    benchmark::RegisterBenchmark((name + "/224x224").c_str(), run, f, 224,
                                 Lumora::scale_mode::stretch)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/640x640_fit").c_str(), run, f, 640,
                                 Lumora::scale_mode::fit)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
