// The band driver: the frame's plan run band by band over a ring of staged
// input rows.

#include "hscaler/zeb_scaler_bands.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_parallel_banded.h"
#include "hscaler/zeb_scaler_preshrink_funcs.h"
#include "utils/threading/row_bands.h"

namespace zeb_scaler {

namespace {

// The ring's size. Each plane's vertical pass reads its third of the ring,
// which then stays in a 1 MiB L2 cache; bands this tall also keep the rows
// two bands share (and so scale twice) few. Measured on 3840x2160 RGB888 ->
// 224x224 (AVX-512, one thread, best of four): 2.5 ms with 384 KiB, 2.2 ms
// with 1 MiB, 1.9 ms with 2 MiB, 2.0 ms with 3 MiB.
constexpr uint64_t RING_BUDGET = 2048 * 1024;
// The source's rows ahead of a pre-shrink: few enough to stay in a 32 KiB
// first-level cache beside the rows being pre-shrunk into the ring.
constexpr uint64_t FILL_BUDGET = 24 * 1024;
// A row read where it lies ends with at most two blocks of the largest
// pre-shrink (8 vectors each) read from a copy, giving at most three vectors.
constexpr uint64_t TAIL_IN_BYTES = 2 * (NVEC << 3);
constexpr uint64_t TAIL_BYTES = TAIL_IN_BYTES + 3 * NVEC;
// At least three output rows per band: a range of the vertical routines
// holds two, and an even split of any length then never exceeds the cap.
constexpr int MIN_BAND_ROWS = 3;
// A vertical routine reads at least four rows (the cubic ring starts with
// four), wherever its band lies.
constexpr int MIN_INPUT_ROWS = 4;
constexpr __int128 ONE = __int128{1} << 32;

uint64_t round_up(uint64_t v) { return (v + NVEC - 1) & ~uint64_t{NVEC - 1}; }

}  // namespace

int band_scaler::plan(int in_width, int in_height, int out_width, int out_height,
                      const float* scales, int options, int planes, int band_rows) {
  if (planes < 1 || planes > MAX_BAND_PLANES || band_rows < 0) return res_BADSCALEPARM;
  const int r = plan_scaler(m_plan, in_width, in_height, out_width, out_height, scales, options);
  if (r != res_OK) return r;
  m_options = options;
  m_planes = planes;
  m_in_width = in_width;
  m_in_pitch = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned int>(in_width)));
  const bool prescale =
      m_plan.hs_resources.scaler_mode == mode_shrink && m_plan.hs_resources.preshrink_log2 != 0;
  m_ring_pitch =
      prescale
          ? static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned int>(m_plan.hdims.inwid)))
          : m_in_pitch;
  const uint64_t source_row_bytes = uint64_t{static_cast<unsigned int>(planes)} * m_in_pitch;
  m_fill_rows =
      prescale ? static_cast<int>(std::max<uint64_t>(1, FILL_BUDGET / source_row_bytes)) : 0;
  m_out_width = out_width;
  m_vwork_bytes = round_up(m_plan.mem_need_vscaler);

  // The largest band whose input rows fit the budget, at least the minimum.
  const uint64_t row_bytes = uint64_t{static_cast<unsigned int>(planes)} * m_ring_pitch;
  const int budget_rows = static_cast<int>(std::min<uint64_t>(RING_BUDGET / row_bytes, INT_MAX));
  int lo = MIN_BAND_ROWS;
  int hi = std::max(MIN_BAND_ROWS, band_rows ? std::min(band_rows, out_height) : out_height);
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    if (ring_rows_for(mid) <= budget_rows)
      lo = mid;
    else
      hi = mid - 1;
  }
  m_band_rows = lo;
  m_ring_rows = ring_rows_for(m_band_rows);
  return work_bytes() > INT_MAX ? res_BADSCALEPARM : res_OK;
}

uint64_t band_scaler::work_bytes() const {
  const uint64_t ring = uint64_t{static_cast<unsigned int>(m_ring_rows)} * m_ring_pitch;
  const uint64_t single = 2 * uint64_t{round_up_to_mulNVEC(static_cast<unsigned int>(m_out_width))};
  const uint64_t fill = uint64_t{static_cast<unsigned int>(m_fill_rows)} * m_in_pitch;
  const uint64_t tail = m_fill_rows ? TAIL_BYTES : 0;
  return round_up(m_plan.mem_need_hscaler) + m_vwork_bytes + m_planes * (ring + single + fill) +
         tail;
}

// Bounds the rows input_rows gives for any band_rows consecutive output rows.
int band_scaler::ring_rows_for(int band_rows) const {
  const scaler_dimensions& v = m_plan.vparms.vdims;
  const __int128 scale = static_cast<__int128>(v.scale_frac);
  const __int128 reach = std::max(scale, ONE) + 2 * ONE;
  const __int128 span = ((band_rows - 1) * scale + 2 * reach) >> 32;
  const int64_t rows = static_cast<int64_t>(std::min<__int128>(span + 3, INT_MAX));
  return static_cast<int>(std::min<int64_t>(v.inwid, std::max<int64_t>(rows, MIN_INPUT_ROWS)));
}

// The input rows [in_first, in_end) the vertical routine reads for output
// rows [first, last): the rows within one output step (at least one input
// row) of the band's centres, two rows more on each side for the rounding of
// the routines' own walks, at least four rows, clamped to the image.
void band_scaler::input_rows(int first, int last, int& in_first, int& in_end) const {
  const scaler_dimensions& v = m_plan.vparms.vdims;
  const __int128 scale = static_cast<__int128>(v.scale_frac);
  const __int128 reach = std::max(scale, ONE) + 2 * ONE;
  const __int128 top = (v.leftphase_frac + first * scale - reach) >> 32;
  const __int128 bottom = ((v.leftphase_frac + (last - 1) * scale + reach) >> 32) + 1;
  const int h = v.inwid;
  int64_t f = static_cast<int64_t>(std::clamp<__int128>(top, 0, h - MIN_INPUT_ROWS));
  int64_t e = static_cast<int64_t>(std::clamp<__int128>(bottom, 0, h));
  e = std::clamp<int64_t>(e, f + MIN_INPUT_ROWS, h);
  in_first = static_cast<int>(f);
  in_end = static_cast<int>(e);
}

int band_scaler::build(uint8_t* work) {
  m_vwork = nullptr;
  const int r = build_scaler(m_plan, work, nullptr, static_cast<unsigned int>(m_ring_pitch),
                             out_height(), nullptr, 0, m_options);
  if (r != res_OK) return r;
  m_prescale = nullptr;
  if (m_fill_rows != 0) {
    auto& desc = *reinterpret_cast<HScalerDesc*>(work);
    m_prescale = desc.hprescaler_fp;
    m_prescale_parms = desc.ps_parms;
    detachPrescaler(desc);
  }
  uint8_t* p = work + round_up(m_plan.mem_need_hscaler);
  m_vwork = p;
  m_plan.vparms.workbuf = p;
  p += m_vwork_bytes;
  const size_t ring = static_cast<size_t>(m_ring_rows) * m_ring_pitch;
  const size_t single = 2 * size_t{round_up_to_mulNVEC(static_cast<unsigned int>(m_out_width))};
  const size_t fill = static_cast<size_t>(m_fill_rows) * m_in_pitch;
  for (int k = 0; k < m_planes; ++k) {
    m_ring[k] = p;
    m_single[k] = p + ring;
    m_fill[k] = p + ring + single;
    p += ring + single + fill;
  }
  m_tail = m_fill_rows ? p : nullptr;
  return res_OK;
}

int band_scaler::bind(const band_source& source) {
  if (!m_vwork) return res_INTERNAL_ERR;
  if (source.planes != m_planes || !source.fill) return res_BADSCALEPARM;
  m_source = source;
  if (m_tail) std::memset(m_tail, 0, TAIL_BYTES);
  m_staged_begin = m_staged_end = 0;
  return res_OK;
}

// Brings image rows [in_first, in_end) into the ring, staging only those not
// there yet, in at most two runs of consecutive ring rows.
int band_scaler::stage(int in_first, int in_end) {
  const int valid_begin = std::max(m_staged_begin, m_staged_end - m_ring_rows);
  if (in_first < valid_begin || in_first > m_staged_end) m_staged_begin = m_staged_end = in_first;
  while (m_staged_end < in_end) {
    const int slot = m_staged_end % m_ring_rows;
    const int n = std::min(in_end - m_staged_end, m_ring_rows - slot);
    uint8_t* rows[MAX_BAND_PLANES];
    for (int k = 0; k < m_planes; ++k)
      rows[k] = m_ring[k] + static_cast<size_t>(slot) * m_ring_pitch;
    const int r = fill(m_staged_end, m_staged_end + n, rows);
    if (r != res_OK) {
      m_staged_begin = m_staged_end = 0;
      return r;
    }
    m_staged_end += n;
  }
  m_staged_begin = std::max(m_staged_begin, m_staged_end - m_ring_rows);
  return res_OK;
}

// Image rows [first, last) into consecutive ring rows from rows[p]: written
// there by the source, or written by it a few at a time and pre-shrunk
// into the ring.
int band_scaler::fill(int first, int last, uint8_t* const* rows) {
  if (!m_prescale)
    return m_source.fill(m_source.ctx, first, last, rows, static_cast<unsigned int>(m_in_pitch));
  if (m_source.row) {
    for (int y = first; y < last; ++y)
      for (int k = 0; k < m_planes; ++k)
        prescale_in_place(m_source.row(m_source.ctx, k, y),
                          rows[k] + static_cast<size_t>(y - first) * m_ring_pitch);
    return res_OK;
  }
  for (int y = first; y < last; y += m_fill_rows) {
    const int n = std::min(m_fill_rows, last - y);
    const int r =
        m_source.fill(m_source.ctx, y, y + n, m_fill, static_cast<unsigned int>(m_in_pitch));
    if (r != res_OK) return r;
    for (int k = 0; k < m_planes; ++k)
      for (int i = 0; i < n; ++i)
        m_prescale(m_prescale_parms, m_fill[k] + static_cast<size_t>(i) * m_in_pitch,
                   rows[k] + static_cast<size_t>(y - first + i) * m_ring_pitch);
  }
  return res_OK;
}

// The pre-shrink of a row read where it lies: the operations whose reads
// lie within the row read it there; the rest (the last, partial block, and
// a whole one that reads past the row's end) run on a copy of the row's end
// that starts one block earlier. That block's operation restores the state
// the next one starts from (its left neighbour); its output is dropped.
void band_scaler::prescale_in_place(const uint8_t* in, uint8_t* out) {
  const preshrink_parms& all = m_prescale_parms;
  const int block = NVEC << m_plan.hs_resources.preshrink_log2;
  const int head = std::min<int>(all.full_vec_ops, m_in_width / block);
  // The last operation reads whole vectors: within the row when it ends on one.
  if (head == all.full_vec_ops && all.final_extra % NVEC == 0) {
    m_prescale(all, in, out);
    return;
  }
  if (head > 0) {
    preshrink_parms front = all;
    front.full_vec_ops = static_cast<uint16_t>(head);
    front.final_extra = 0;
    front.extend_flag_R = 0;
    m_prescale(front, in, out);
  }
  // Of the earlier block only its last vector is copied: the state it
  // leaves is its last element (sample, or pair), which that vector holds.
  const int lead = head > 0 ? block - NVEC : 0;
  const int from = head * block - (head > 0 ? NVEC : 0);
  const int bytes = m_in_width - from;
  std::memcpy(m_tail + lead, in + from, static_cast<size_t>(bytes));
  preshrink_parms back = all;
  back.full_vec_ops = static_cast<uint16_t>(all.full_vec_ops - head + (head > 0 ? 1 : 0));
  // Zeros from the row's end as far as the operations read.
  const int reads =
      back.full_vec_ops * block + static_cast<int>(round_up_to_mulNVEC(all.final_extra));
  std::memset(m_tail + lead + bytes, 0, static_cast<size_t>(reads - lead - bytes));
  uint8_t* back_out = m_tail + TAIL_IN_BYTES;
  m_prescale(back, m_tail, back_out);
  const int vecs = back.full_vec_ops + (all.final_extra != 0 ? 1 : 0) - (head > 0 ? 1 : 0);
  std::memcpy(out + static_cast<size_t>(head) * NVEC, back_out + (head > 0 ? NVEC : 0),
              static_cast<size_t>(vecs) * NVEC);
}

int band_scaler::run_band(int first, int last, uint8_t* const* rows, int64_t pitch) {
  int in_first = 0;
  int in_end = 0;
  input_rows(first, last, in_first, in_end);
  const int staged = stage(in_first, in_end);
  if (staged != res_OK) return staged;
  vscaler_parm_pack& v = m_plan.vparms;
  v.input_ring_rows = m_ring_rows;
  v.input_first_row = in_first;
  v.input_end_row = in_end;
  v.output_first_row = first;
  v.output_img_pitch = static_cast<int>(pitch);
  const int range[2] = {first, last};
  for (int k = 0; k < m_planes; ++k) {
    v.input_img = m_ring[k];
    v.output_img = rows[k];
    const int r = v.vscaler_funcp(v, range, m_vwork);
    if (r != res_OK) return r;
  }
  return res_OK;
}

// A range holds two rows at least: a lone row is made as one of a pair in
// the driver's own rows and copied out.
int band_scaler::run_single_row(int row, uint8_t* const* rows) {
  const int first = row + 2 <= out_height() ? row : row - 1;
  const auto pitch =
      static_cast<int64_t>(round_up_to_mulNVEC(static_cast<unsigned int>(m_out_width)));
  const int r = run_band(first, first + 2, m_single, pitch);
  if (r != res_OK) return r;
  for (int k = 0; k < m_planes; ++k)
    std::memcpy(rows[k], m_single[k] + (row - first) * pitch, static_cast<size_t>(m_out_width));
  return res_OK;
}

int band_scaler::produce(int first, int last, uint8_t* const* rows, int64_t pitch) {
  if (first < 0 || last > out_height() || first >= last) return res_INTERNAL_ERR;
  if (last - first == 1) return run_single_row(first, rows);
  const int len = last - first;
  const int bands = std::min((len + m_band_rows - 1) / m_band_rows, len / 2);
  for (int b = 0; b < bands; ++b) {
    const int a = first + static_cast<int>(int64_t{b} * len / bands);
    const int e = first + static_cast<int>(int64_t{b + 1} * len / bands);
    uint8_t* band_rows[MAX_BAND_PLANES];
    for (int k = 0; k < m_planes; ++k) band_rows[k] = rows[k] + (a - first) * pitch;
    const int r = run_band(a, e, band_rows, pitch);
    if (r != res_OK) return r;
  }
  return res_OK;
}

}  // namespace zeb_scaler

namespace zeb_scaler {

namespace {

// The second pass of a staged shrink reads its rows from the first pass.
int first_pass_rows(const void* ctx, int first, int last, uint8_t* const* stage,
                    unsigned int pitch) {
  auto* pass1 = static_cast<band_scaler*>(const_cast<void*>(ctx));
  return pass1->produce(first, last, stage, pitch);
}

}  // namespace

int banded_scaler::plan(int in_width, int in_height, int out_width, int out_height,
                        const float* scales, int options, int planes, int band_rows) {
  m_options = options;
  int mid_w = 0;
  int mid_h = 0;
  m_staged =
      zebScalerStagedSize(in_width, in_height, out_width, out_height, scales, &mid_w, &mid_h);
  // As zebScalerStaged: the first pass drops the flip, the second derives
  // its scales; a pass the scaler refuses leaves the one-pass call's code.
  if (m_staged &&
      m_first.plan(in_width, in_height, mid_w, mid_h, scales, options & ~opts_VFLIP, planes,
                   band_rows) == res_OK &&
      m_second.plan(mid_w, mid_h, out_width, out_height, nullptr, options, planes, band_rows) ==
          res_OK)
    return work_bytes() > INT_MAX ? res_BADSCALEPARM : res_OK;
  m_staged = false;
  return m_second.plan(in_width, in_height, out_width, out_height, scales, options, planes,
                       band_rows);
}

uint64_t banded_scaler::work_bytes() const {
  return (m_staged ? m_first.work_bytes() : 0) + m_second.work_bytes();
}

int banded_scaler::build(uint8_t* work) {
  if (!m_staged) return m_second.build(work);
  const int r = m_first.build(work);
  if (r != res_OK) return r;
  return m_second.build(work + m_first.work_bytes());
}

int banded_scaler::run(const band_source& source, uint8_t* const* out_planes,
                       unsigned int out_pitch) {
  return run_rows(source, 0, out_height(), out_planes, out_pitch);
}

int banded_scaler::run_rows(const band_source& source, int first, int last,
                            uint8_t* const* out_planes, unsigned int out_pitch) {
  int r = m_staged ? m_first.bind(source) : m_second.bind(source);
  if (r == res_OK && m_staged) r = m_second.bind({&first_pass_rows, &m_first, source.planes});
  if (r != res_OK) return r;
  uint8_t* rows[MAX_BAND_PLANES];
  for (int k = 0; k < source.planes; ++k)
    rows[k] = output_row(out_planes[k], out_pitch, out_height(), first, m_options);
  const int64_t pitch = (m_options & opts_VFLIP) ? -int64_t{out_pitch} : int64_t{out_pitch};
  return m_second.produce(first, last, rows, pitch);
}

}  // namespace zeb_scaler

using namespace zeb_scaler;

int zebScalerBanded(int in_width, int in_height, const band_source& source, int out_width,
                    int out_height, uint8_t* const* out_planes, unsigned int out_pitch,
                    const float* scales, int options, void* workbuf, unsigned int workbuf_len,
                    int band_rows) {
  banded_scaler job;
  int r = job.plan(in_width, in_height, out_width, out_height, scales, options, source.planes,
                   band_rows);
  if (r != res_OK) return r;
  const uint64_t bytes = job.work_bytes();
  if (!out_planes) return static_cast<int>(bytes);

  scaler_memory mem;
  if (!mem.place(workbuf, workbuf_len, bytes, 0)) return res_BADMEMBUF;
  r = job.build(mem.hscaler());
  return r == res_OK ? job.run(source, out_planes, out_pitch) : r;
}

int zebScalerBandedParallel(int in_width, int in_height, const band_source& source, int out_width,
                            int out_height, uint8_t* const* out_planes, unsigned int out_pitch,
                            const float* scales, int options, void* workbuf,
                            unsigned int workbuf_len, ThreadPool* pool, int slices) {
  if (slices < 1) return res_BADSCALEPARM;
  const banded_split split = split_banded(out_height, slices);
  const int bands = split.bands;
  const int band_rows = split.band_rows;
  banded_scaler probe;
  int r = probe.plan(in_width, in_height, out_width, out_height, scales, options, source.planes,
                     band_rows);
  if (r != res_OK) return r;
  const uint64_t share = round_up(probe.work_bytes());
  if (share * bands > INT_MAX) return res_BADSCALEPARM;
  if (!out_planes) return static_cast<int>(share * bands);

  scaler_memory mem;
  if (!mem.place(workbuf, workbuf_len, share * bands, 0)) return res_BADMEMBUF;
  auto band = [&](int b, int first, int last) {
    banded_scaler job;
    int res = job.plan(in_width, in_height, out_width, out_height, scales, options, source.planes,
                       band_rows);
    if (res == res_OK) res = job.build(mem.hscaler() + b * share);
    if (res != res_OK) return res;
    return job.run_rows(source.for_band(b), first, last, out_planes, out_pitch);
  };
  return run_row_bands(pool, {out_height, bands, 1}, band);
}
