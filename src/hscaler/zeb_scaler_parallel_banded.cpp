// A banded frame's bands planned and built once, run frame after frame.

#include "hscaler/zeb_scaler_parallel_banded.h"

#include <algorithm>
#include <climits>
#include <new>

#include "hscaler/zeb_scaler.h"
#include "utils/threading/row_bands.h"

namespace zeb_scaler {

// Splits a frame into row bands and keeps one planned and built job per band for reuse across
// frames. The order is plan, build, then run: plan sizes the jobs and an equal share of work
// memory for each, build hands out the shares, and run passes the bands to the pool. For example,
// 10 rows in 4 slices give 4 bands sized for (10 + 3) / 4 = 3 rows.
banded_split split_banded(int out_height, int slices) {
  const int bands = std::max(1, std::min(slices, out_height / 2));
  return {bands, (out_height + bands - 1) / bands};
}

int parallel_banded_scaler::plan(int in_width, int in_height, int out_width, int out_height,
                                 const float* scales, int options, int planes, int slices) {
  m_built = false;
  // Cleared before any check, so after a failed plan work_bytes() is 0 and build refuses to run.
  m_bands = 0;
  if (slices < 1) return res_BADSCALEPARM;
  const banded_split split = split_banded(out_height, slices);
  // The job array is replaced only when it is too small; replanning with fewer bands reuses it.
  if (split.bands > m_capacity) {
    m_jobs.reset(new (std::nothrow) banded_scaler[static_cast<size_t>(split.bands)]);
    m_capacity = m_jobs ? split.bands : 0;
    if (!m_jobs) return res_BADMEMBUF;
  }
  for (int b = 0; b < split.bands; ++b) {
    const int r = m_jobs[b].plan(in_width, in_height, out_width, out_height, scales, options,
                                 planes, split.band_rows);
    if (r != res_OK) return r;
  }
  // Every job was planned with the same arguments, so the first one's size serves for all.
  const uint64_t share = (m_jobs[0].work_bytes() + NVEC - 1) & ~uint64_t{NVEC - 1};
  if (share * static_cast<uint64_t>(split.bands) > INT_MAX) return res_BADSCALEPARM;
  m_share = share;
  m_bands = split.bands;
  m_out_height = out_height;
  return res_OK;
}

int parallel_banded_scaler::build(uint8_t* work) {
  m_built = false;
  if (m_bands < 1) return res_INTERNAL_ERR;
  for (int b = 0; b < m_bands; ++b) {
    const int r = m_jobs[b].build(work + static_cast<uint64_t>(b) * m_share);
    if (r != res_OK) return r;
  }
  m_built = true;
  return res_OK;
}

int parallel_banded_scaler::run(ThreadPool* pool, const band_source& source,
                                uint8_t* const* out_planes, unsigned int out_pitch) {
  if (!m_built) return res_INTERNAL_ERR;
  auto band = [&](int b, int first, int last) {
    return m_jobs[b].run_rows(source.for_band(b), first, last, out_planes, out_pitch);
  };
  return run_row_bands(pool, {m_out_height, m_bands, 1}, band);
}

}  // namespace zeb_scaler
