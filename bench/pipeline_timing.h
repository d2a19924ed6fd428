#pragma once

// Times one pipeline job frame after frame into a 128-aligned output; a job
// the pipeline refuses is reported as skipped, with its reason.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pipeline/pipeline.h"

inline void time_pipeline(benchmark::State& state, const Lumora::frame_view& view,
                          const Lumora::pipeline_settings& s) {
  const Lumora::pipeline_result c = Lumora::FramePipeline::check(view, s);
  if (!c.ok()) {
    state.SkipWithError(c.reason.c_str());
    return;
  }
  std::vector<uint8_t> out(c.output_bytes + 128);
  auto* dst =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) & ~uintptr_t{127});
  Lumora::FramePipeline p;
  for (auto _ : state) {
    const Lumora::pipeline_result r = p.run(view, s, dst);
    if (!r.ok()) state.SkipWithError(r.reason.c_str());
    benchmark::DoNotOptimize(dst);
  }
}
