// Every input format on the same jobs, one thread, hot: 1920x1080 to
// 224x224 and 640x360 (stretch) and to 640x640 (fit), RGB888 out, frames at
// unaligned addresses with padded strides, as decoders, cameras and numpy
// views hand them over. Beside them ("_aligned") the planar and 4:2:0
// formats from one 128-aligned buffer with strides of whole vectors, which
// the scaler reads in place: what reading from the rows costs.
//
//   taskset -c 3 bench_formats --benchmark_min_time=0.5

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline_timing.h"

namespace {

using Lumora::pixel_format;

constexpr int W = 1920, H = 1080;

struct frame {
  std::vector<uint8_t> bytes;
  Lumora::frame_view view;
};

size_t round_up(size_t v) { return (v + 127) / 128 * 128; }

// Unaligned: each plane one byte past the last, rows 64 bytes of padding
// apart. Aligned: 128-aligned planes of whole-vector rows, planar planes
// equally spaced by whole vectors of rows.
frame make_frame(pixel_format f, bool aligned) {
  frame fr;
  size_t total = aligned ? 0 : 1;
  size_t offsets[3] = {};
  size_t strides[3] = {};
  const int planes = Lumora::pixel_format_planes(f);
  for (int k = 0; k < planes; ++k) {
    const size_t row = Lumora::pixel_format_row_bytes(f, k, W);
    const size_t rows = Lumora::pixel_format_rows(f, k, H);
    strides[k] = aligned ? round_up(row) : row + 64;
    offsets[k] = total;
    total += aligned ? strides[k] * round_up(rows) : strides[k] * rows + 1;
  }
  fr.bytes.resize(total + 128);
  const size_t base = (128 - reinterpret_cast<uintptr_t>(fr.bytes.data()) % 128) % 128;
  for (size_t i = 0; i < fr.bytes.size(); ++i)
    fr.bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  fr.view.format = f;
  fr.view.width = W;
  fr.view.height = H;
  for (int k = 0; k < planes; ++k) {
    fr.view.planes[k] = fr.bytes.data() + base + offsets[k];
    fr.view.strides[k] = strides[k];
  }
  return fr;
}

void run(benchmark::State& state, pixel_format f, bool aligned, int out_w, int out_h,
         Lumora::scale_mode mode) {
  const frame fr = make_frame(f, aligned);
  Lumora::pipeline_settings s;
  s.out_width = out_w;
  s.out_height = out_h;
  s.mode = mode;
  s.output = Lumora::output_kind::rgb888;
  time_pipeline(state, fr.view, s);
}

const pixel_format FORMATS[] = {
    pixel_format::rgb_planar, pixel_format::rgb888, pixel_format::bgr,  pixel_format::rgba,
    pixel_format::bgrx,       pixel_format::gray,   pixel_format::nv12, pixel_format::nv21,
    pixel_format::i420,       pixel_format::yv12,   pixel_format::i422, pixel_format::yuyv,
    pixel_format::uyvy,       pixel_format::i444,   pixel_format::p010, pixel_format::i010,
    pixel_format::i444_10,
};

// Planar and 4:2:0 formats, also from aligned memory.
const pixel_format ALIGNED_TOO[] = {pixel_format::rgb_planar, pixel_format::nv12,
                                    pixel_format::i420};

void register_jobs(pixel_format f, bool aligned) {
  const std::string name = std::string(Lumora::pixel_format_name(f)) + (aligned ? "_aligned" : "");
  benchmark::RegisterBenchmark((name + "/224x224").c_str(), run, f, aligned, 224, 224,
                               Lumora::scale_mode::stretch)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/640x360").c_str(), run, f, aligned, 640, 360,
                               Lumora::scale_mode::stretch)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/640x640_fit").c_str(), run, f, aligned, 640, 640,
                               Lumora::scale_mode::fit)
      ->Unit(benchmark::kMillisecond);
}

int register_all() {
  for (pixel_format f : FORMATS) register_jobs(f, false);
  for (pixel_format f : ALIGNED_TOO) register_jobs(f, true);
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
