#pragma once

// The band driver: scales planes whose input rows come from a source rather
// than from an aligned image in memory. The output is produced a band of
// rows at a time; for each band the source writes just the input rows that
// band reads (the filter's support included) into a small ring of aligned
// staging rows, and the vertical routine runs on the band with the frame's
// own plan, so the bytes are exactly those of zebScalerDirect on the whole
// image. Each input row is staged once: rows shared by two bands stay in the
// ring. Packed (interleaved) frames, windows at any address and the staged
// shrink's intermediate go through it without a frame-sized copy.
//
// Where the plan pre-shrinks, the source writes a few rows at a time into
// rows that stay in the first-level cache, and the pre-shrink runs as they
// are staged: the ring holds the rows pre-shrunk (a half to an eighth of
// their bytes), and the vertical routine reads them as the descriptor's
// own pre-shrink would have made them. The source's rows are then read once
// from cache instead of being written to the ring and read back.
//
// Where the input already is an aligned plane the direct call needs no
// staging and stays the better choice; callers pick the driver only for
// sources that would otherwise be copied whole first.

#include <cstdint>

#include "hscaler/zeb_scaler_plan.h"

namespace zeb_scaler {

constexpr int MAX_BAND_PLANES = 3;

// Input rows on demand: fill writes image rows [first, last) of every plane,
// row r of plane p to stage[p] + (r - first) * pitch (in_width bytes; the
// rest of the pitch is scratch), and returns res_OK or a code that ends the
// call. Rows are asked for in increasing order, and each at most once while
// it is still needed.
// Where a plane's rows are plain bytes in memory, `row` may give row r of
// plane p where it lies (in_width bytes at any address, each read only
// within them): rows the driver pre-shrinks are then read there, not filled.
// A source whose fill keeps state from call to call (a ring of rows it made)
// gives, through `split`, band b of zebScalerBandedParallel a source of its
// own (b below the slices asked for), so that no two threads share that state.
struct band_source {
  using fill_fn = int (*)(const void* ctx, int first, int last, uint8_t* const* stage,
                          unsigned int pitch);
  using row_fn = const uint8_t* (*)(const void* ctx, int plane, int r);
  using split_fn = band_source (*)(const void* ctx, int band);
  fill_fn fill;
  const void* ctx;
  int planes;  // 1 to MAX_BAND_PLANES, scaled alike
  row_fn row = nullptr;
  split_fn split = nullptr;

  // The source band b of a parallel scaling reads.
  band_source for_band(int b) const { return split != nullptr ? split(ctx, b) : *this; }
};

// One scaling job fed in bands; reusable as a row source itself (the staged
// shrink feeds its second pass from the first one's bands).
class band_scaler {
 public:
  // Plans in -> out as zebScalerDirect would; res_OK or its code. band_rows
  // caps the output rows of a band (0: as many as a ring of about 2 MiB holds).
  int plan(int in_width, int in_height, int out_width, int out_height, const float* scales,
           int options, int planes, int band_rows = 0);
  // Work memory of the planned job: descriptor, vertical work and the ring.
  uint64_t work_bytes() const;
  // Builds the descriptor once (work is 128-aligned, holds work_bytes() and
  // stays the caller's in between), then binds a source for each frame.
  int build(uint8_t* work);
  int bind(const band_source& source);
  // Output rows [first, last) of every plane (0 <= first < last <= out
  // height, in increasing order from call to call): row first of plane p at
  // rows[p], each next row pitch bytes on (pitch may be negative).
  int produce(int first, int last, uint8_t* const* rows, int64_t pitch);

  int out_width() const { return m_out_width; }
  int out_height() const { return m_plan.vparms.vdims.outwid; }

 private:
  void input_rows(int first, int last, int& in_first, int& in_end) const;
  int ring_rows_for(int band_rows) const;
  int stage(int in_first, int in_end);
  int fill(int first, int last, uint8_t* const* rows);
  void prescale_in_place(const uint8_t* in, uint8_t* out);
  int run_band(int first, int last, uint8_t* const* rows, int64_t pitch);
  int run_single_row(int row, uint8_t* const* rows);

  scaler_plan m_plan{};
  int m_options = 0;
  int m_planes = 1;
  int m_in_width = 0;
  int m_in_pitch = 0;    // bytes of a source row: the input width rounded up to 128
  int m_ring_pitch = 0;  // bytes of a ring row: m_in_pitch, or the pre-shrunk width rounded up
  int m_out_width = 0;
  int m_band_rows = 0;
  int m_ring_rows = 0;
  uint64_t m_vwork_bytes = 0;
  band_source m_source{};
  uint8_t* m_vwork = nullptr;  // null until built
  uint8_t* m_ring[MAX_BAND_PLANES]{};
  uint8_t* m_single[MAX_BAND_PLANES]{};
  // The pre-shrink run while staging (null: none), and the rows the source
  // writes for it, m_fill_rows of them per plane.
  hprescaler_funcp m_prescale = nullptr;
  preshrink_parms m_prescale_parms{};
  int m_fill_rows = 0;
  uint8_t* m_fill[MAX_BAND_PLANES]{};
  uint8_t* m_tail = nullptr;  // a row's last blocks, for rows read where they lie
  int m_staged_begin = 0;     // image rows [m_staged_begin, m_staged_end) are in the ring
  int m_staged_end = 0;
};

// The passes of one banded job, zebScalerBanded's steps as an object: a
// caller scaling frame after frame of one geometry plans and builds once and
// runs each frame with its own source, to the bytes and codes of a
// zebScalerBanded call.
class banded_scaler {
 public:
  // Plans as zebScalerBanded would; res_OK or its code.
  int plan(int in_width, int in_height, int out_width, int out_height, const float* scales,
           int options, int planes, int band_rows = 0);
  uint64_t work_bytes() const;
  // Builds the passes' descriptors into work (128-aligned, work_bytes() long,
  // kept by the caller for as long as it runs frames).
  int build(uint8_t* work);
  // One frame from source into out_planes[p] (out_pitch apart), or its
  // output rows [first, last) alone.
  int run(const band_source& source, uint8_t* const* out_planes, unsigned int out_pitch);
  int run_rows(const band_source& source, int first, int last, uint8_t* const* out_planes,
               unsigned int out_pitch);
  int out_height() const { return m_second.out_height(); }

 private:
  band_scaler m_first;
  band_scaler m_second;
  bool m_staged = false;
  int m_options = 0;
};

}  // namespace zeb_scaler

// Scales source.planes planes of in_width x in_height, whose rows the source
// writes on demand, into out_planes[p] (out_pitch apart), exactly as
// zebScalerStaged would from aligned planes: same bytes, same codes. A shrink
// beyond 16x runs both passes in bands, the first feeding the second's ring,
// so the intermediate is a band too, not a plane. Query
// mode (out_planes == nullptr) returns the work-memory bytes; a 128-aligned
// buffer of that size keeps the call off the heap, shorter work memory is
// completed from one aligned heap block. band_rows as for band_scaler::plan.
int zebScalerBanded(int in_width, int in_height, const zeb_scaler::band_source& source,
                    int out_width, int out_height, uint8_t* const* out_planes,
                    unsigned int out_pitch, const float* scales, int options, void* workbuf,
                    unsigned int workbuf_len, int band_rows = 0);

class ThreadPool;

// zebScalerBanded with the output rows split into `slices` bands (at least
// 1; a band holds at least two rows, so at most out_height / 2 run) that run
// on pool's threads and the calling thread (pool null: all on the calling
// thread). Each band is a job of its own, with its own descriptor, ring and
// share of the work memory, so the bytes are those of zebScalerBanded; the
// source's fill is called from several threads at once. Query mode
// (out_planes == nullptr) returns the work-memory bytes for this geometry
// and slice count. When several bands fail, the topmost band's code is
// returned.
int zebScalerBandedParallel(int in_width, int in_height, const zeb_scaler::band_source& source,
                            int out_width, int out_height, uint8_t* const* out_planes,
                            unsigned int out_pitch, const float* scales, int options, void* workbuf,
                            unsigned int workbuf_len, ThreadPool* pool, int slices);
