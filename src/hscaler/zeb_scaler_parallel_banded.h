#pragma once

// zebScalerBandedParallel's bands as an object: every band's job planned and
// built once, each with its own descriptors, ring and share of the work
// memory, then run frame after frame with each frame's source. A caller
// scaling frames of one geometry in one band count pays the analysis and the
// program builds once, not per band and per frame; every run gives the bytes
// and the code of the zebScalerBandedParallel call with the same arguments.

#include <cstdint>
#include <memory>

#include "hscaler/zeb_scaler_bands.h"

class ThreadPool;

namespace zeb_scaler {

// The bands a banded frame of out_height rows runs in, asked for in `slices`
// (at least 1): a band holds two rows at least, and its ring is sized for
// its own rows.
struct banded_split {
  int bands;
  int band_rows;
};
banded_split split_banded(int out_height, int slices);

class parallel_banded_scaler {
 public:
  // Plans as zebScalerBandedParallel would; res_OK or its code
  // (res_BADMEMBUF when the bands' jobs find no memory).
  int plan(int in_width, int in_height, int out_width, int out_height, const float* scales,
           int options, int planes, int slices);
  uint64_t work_bytes() const { return m_share * static_cast<uint64_t>(m_bands); }
  // Builds every band's job into its share of work (128-aligned,
  // work_bytes() long, kept by the caller for as long as it runs frames).
  int build(uint8_t* work);
  // One frame from source, its bands on pool's threads and the calling
  // thread (pool null: all on the calling thread).
  int run(ThreadPool* pool, const band_source& source, uint8_t* const* out_planes,
          unsigned int out_pitch);

 private:
  std::unique_ptr<banded_scaler[]> m_jobs;
  int m_capacity = 0;
  int m_bands = 0;
  int m_out_height = 0;
  uint64_t m_share = 0;
  bool m_built = false;
};

}  // namespace zeb_scaler
