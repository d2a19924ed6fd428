// Raw Bayer frames through the pipeline, one thread, hot: the jobs of a
// sensor feeding a network. 4000x3000 RGGB 8-bit to a 224x224 float32
// tensor by each demosaic, 1920x1080 to 640x360 planes (the element's job),
// and 4056x3040 to 640x640 fit RGB888 from 8-bit samples, 16-bit
// containers and MIPI RAW10 / RAW12. (python/bench/
// bench_bayer.py runs the same jobs beside OpenCV.)
//
//   taskset -c 3 bench_bayer --benchmark_min_time=0.5

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline_timing.h"

namespace {

using Lumora::demosaic_method;
using Lumora::raw_packing;

struct job {
  const char* name;
  int width, height, bits;
  raw_packing packing;
  demosaic_method demosaic;
  int side;
  Lumora::scale_mode mode;
  Lumora::output_kind output;
};

void run(benchmark::State& state, job j) {
  Lumora::frame_view v;
  v.format = Lumora::pixel_format::bayer_rggb;
  v.width = j.width;
  v.height = j.height;
  v.bits = j.bits;
  v.packing = j.packing;
  v.strides[0] = Lumora::frame_view_row_bytes(v, 0);
  std::vector<uint8_t> bytes(v.strides[0] * j.height);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  v.planes[0] = bytes.data();
  Lumora::pipeline_settings s;
  s.out_width = s.out_height = j.side;
  if (j.side == 0) {  // the element's job: a third of the sides
    s.out_width = 640;
    s.out_height = 360;
  }
  s.mode = j.mode;
  s.output = j.output;
  s.demosaic = j.demosaic;
  s.tensor = {.mean = {0.485f, 0.456f, 0.406f}, .std = {0.229f, 0.224f, 0.225f}};
  time_pipeline(state, v, s);
}

constexpr auto none = raw_packing::none;
constexpr auto mipi = raw_packing::mipi;
constexpr auto mhc = demosaic_method::mhc;
constexpr auto quad = demosaic_method::quad;
constexpr auto tensor = Lumora::output_kind::tensor;
constexpr auto rgb888 = Lumora::output_kind::rgb888;
constexpr auto planes = Lumora::output_kind::planes;
constexpr auto stretch = Lumora::scale_mode::stretch;
constexpr auto fit = Lumora::scale_mode::fit;

const job JOBS[] = {
    {"4000x3000_8bit_mhc/224_f32", 4000, 3000, 8, none, mhc, 224, stretch, tensor},
    {"1920x1080_8bit_mhc/640x360_planes", 1920, 1080, 8, none, mhc, 0, stretch, planes},
    {"1920x1080_8bit_quad/640x360_planes", 1920, 1080, 8, none, quad, 0, stretch, planes},
    {"4000x3000_8bit_quad/224_f32", 4000, 3000, 8, none, quad, 224, stretch, tensor},
    {"4056x3040_8bit_mhc/640_fit", 4056, 3040, 8, none, mhc, 640, fit, rgb888},
    {"4056x3040_raw10_mhc/640_fit", 4056, 3040, 10, mipi, mhc, 640, fit, rgb888},
    {"4056x3040_raw12_mhc/640_fit", 4056, 3040, 12, mipi, mhc, 640, fit, rgb888},
    {"4056x3040_16bit12_mhc/640_fit", 4056, 3040, 12, none, mhc, 640, fit, rgb888},
    {"4056x3040_8bit_quad/640_fit", 4056, 3040, 8, none, quad, 640, fit, rgb888},
    {"4056x3040_raw10_quad/640_fit", 4056, 3040, 10, mipi, quad, 640, fit, rgb888},
};

int register_all() {
  for (const job& j : JOBS)
    benchmark::RegisterBenchmark(j.name, run, j)->Unit(benchmark::kMillisecond);
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
