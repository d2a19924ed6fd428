// Vertical shrink: each output row is the weighted sum of a few input rows,
// rounded to 8 bits and, two at a time, shrunk horizontally into the output
// image. With a pre-shrink every input row is pre-shrunk on the fly and
// weighted into one or two 16-bit accumulator rows; without one, each output
// row is computed in one pass over its input rows.

#include <algorithm>
#include <type_traits>
#include <utility>

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler_common.h"
#include "hscaler/zeb_vscaler.h"
#include "hscaler/zeb_vscaler_frame.h"
#include "hscaler/zeb_vscaler_utils.h"
#include "hscaler/zeb_vshrink_acc.h"
#include "hscaler/zeb_vshrink_fused.h"
#include "utils/kernel_variant.h"
#include "utils/vector/reg.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

using zeb_vscale_local::fused_max_ratio;
using zeb_vscale_local::rows_ahead;
using zeb_vscale_local::vacc_accum;
using zeb_vscale_local::vacc_close;
using zeb_vscale_local::vacc_open;
using zeb_vscale_local::vec_copy_with_endmask;
using zeb_vscale_local::vec_fillh_with_endmask;
using zeb_vscale_local::vshrink_fused_row;
using zeb_vscale_local::vshrink_row_terms;
using zeb_vscale_local::vshrink_workfunc_ctx;

namespace {

// The two accumulator rows: acc0 completes next, acc1 follows; acc1 may not
// hold a sum yet (its next contribution then writes instead of adding).
struct vshrink_accumulators {
  Vect1024* acc0;
  Vect1024* acc1;
  bool acc1valid;

  void next_row() {
    std::swap(acc0, acc1);
    acc1valid = false;
  }
};

// Rows built in 16-bit accumulator rows, one input row at a time (any
// pre-shrink). A second pending row is closed into the front of its own sums.
class vshrink_accumulated_rows {
 public:
  vshrink_accumulated_rows(vshrink_workfunc_ctx& ctx, uint8_t* workbuf, unsigned int accbuflen)
      : m_ctx(ctx),
        m_acc{reinterpret_cast<Vect1024*>(workbuf),
              reinterpret_cast<Vect1024*>(workbuf + 2 * accbuflen), false} {}

  // The rows above the image: wt0 for the row completed next, wt1 for the
  // one after it; row0 is input row 0 with opts_EXTEND, else null.
  void open(const uint8_t* row0, int wt0, int wt1, int fillval) {
    const auto& f = m_ctx.fps;
    if (row0 && wt0 != 0)
      f.vacc1_open_fp(m_ctx, row0, m_acc.acc0, wt0);
    else
      vacc_open(m_ctx, m_acc.acc0, wt0 * fillval);
    if (wt1 != 0 && row0) {
      f.vacc1_open_fp(m_ctx, row0, m_acc.acc1, wt1);
      m_acc.acc1valid = true;
    } else if (wt1 != 0 && fillval != 0) {
      vacc_open(m_ctx, m_acc.acc1, wt1 * fillval);
      m_acc.acc1valid = true;
    }
  }

  uint8_t* second_row_buf() { return reinterpret_cast<uint8_t*>(m_acc.acc0); }
  bool writes_output() const { return false; }

  // What the next row added fetches ahead while it is weighed.
  rows_ahead& ahead() { return m_ctx.ahead; }

  // One input row's contribution; closes acc0 into stgbuf when gen_out.
  void add_row(const uint8_t* src, int wt0, int wt1, bool gen_out, uint8_t* stgbuf) {
    const auto& f = m_ctx.fps;
    auto& a = m_acc;
    if (!gen_out) {
      if (wt1 == 0) {
        f.vacc1_fp(m_ctx, src, a.acc0, wt0);
      } else if (wt0 != 0) {
        (a.acc1valid ? f.vacc2_fp : f.vacc2_open_fp)(m_ctx, src, a.acc0, wt0, a.acc1, wt1);
        a.acc1valid = true;
      } else {
        (a.acc1valid ? f.vacc1_fp : f.vacc1_open_fp)(m_ctx, src, a.acc1, wt1);
        a.acc1valid = true;
      }
      return;
    }
    if (wt1 == 0) {
      f.vacc1_close_fp(m_ctx, src, a.acc0, wt0, stgbuf);
      if (!a.acc1valid) vacc_open(m_ctx, a.acc1, 0);
    } else if (wt0 != 0) {
      (a.acc1valid ? f.vacc2_close_fp : f.vacc2_open_close_fp)(m_ctx, src, a.acc0, wt0, a.acc1, wt1,
                                                               stgbuf);
    } else {
      (a.acc1valid ? f.vacc1_fp : f.vacc1_open_fp)(m_ctx, src, a.acc1, wt1);
      vacc_close(m_ctx, a.acc0, stgbuf);
    }
  }

  // A row below the image without opts_EXTEND: the fill value's contribution.
  void add_fill(int wt0, int wt1, int fillval, bool gen_out, uint8_t* stgbuf) {
    auto& a = m_acc;
    const int acc0_add = wt0 * fillval;
    const int acc1_add = wt1 * fillval;
    if (acc0_add != 0) vacc_accum(m_ctx, a.acc0, acc0_add);
    if (acc1_add != 0 || gen_out) {
      if (!a.acc1valid) {
        vacc_open(m_ctx, a.acc1, acc1_add);
        a.acc1valid = true;
      } else if (acc1_add != 0) {
        vacc_accum(m_ctx, a.acc1, acc1_add);
      }
    }
    if (gen_out) vacc_close(m_ctx, a.acc0, stgbuf);
  }

  void next_row() { m_acc.next_row(); }

 private:
  vshrink_workfunc_ctx& m_ctx;
  vshrink_accumulators m_acc;
};

// Rows without pre-shrink as lists of (input row, weight) terms, each
// computed in one pass when it completes; no sums are kept in memory. With
// an exact 2:1 horizontal descriptor (direct_2to1) each row is shrunk on
// both axes at once, straight into its output row.
class vshrink_fused_rows {
 public:
  vshrink_fused_rows(const vshrink_workfunc_ctx& ctx, uint8_t* workbuf,
                     const HScalerDesc* direct_2to1)
      : m_vecs(ctx.output_vecs), m_second_row(workbuf), m_direct(direct_2to1) {}

  void open(const uint8_t* row0, int wt0, int wt1, int fillval) {
    if (row0) {
      m_terms[0].add_row(row0, wt0);
      m_terms[1].add_row(row0, wt1);
    } else {
      m_terms[0].add_fill(wt0, fillval);
      m_terms[1].add_fill(wt1, fillval);
    }
  }

  uint8_t* second_row_buf() { return m_second_row; }
  bool writes_output() const { return m_direct != nullptr; }

  void add_row(const uint8_t* src, int wt0, int wt1, bool gen_out, uint8_t* stgbuf) {
    m_terms[m_next].add_row(src, wt0);
    m_terms[m_next ^ 1].add_row(src, wt1);
    if (gen_out) close_row(stgbuf);
  }

  // What the next row closed fetches ahead while it is computed.
  rows_ahead& ahead() { return m_ahead; }

  void add_fill(int wt0, int wt1, int fillval, bool gen_out, uint8_t* stgbuf) {
    m_terms[m_next].add_fill(wt0, fillval);
    m_terms[m_next ^ 1].add_fill(wt1, fillval);
    if (gen_out) close_row(stgbuf);
  }

  void next_row() {
    m_terms[m_next].clear();
    m_next ^= 1;
  }

 private:
  void close_row(uint8_t* outp) const {
    if (m_direct)
      vshrink_fused_row_2to1(m_terms[m_next], *m_direct, m_ahead, outp);
    else
      vshrink_fused_row(m_terms[m_next], m_vecs, m_ahead, outp);
  }

  const int m_vecs;
  uint8_t* const m_second_row;
  const HScalerDesc* const m_direct;
  vshrink_row_terms m_terms[2];
  int m_next = 0;  // the terms of the row completed next
  rows_ahead m_ahead;
};

// While output row o (whose last input row is in_pos) is computed: the
// input rows that output row o + 2 adds, `step` (input rows per output row,
// rounded up) of them within the image, so they are in cache by its turn.
// Written in place: a record built aside and copied in costs a stalled
// reload of its fresh stores on every row.
void rows_ahead_of(const vscaler_frame& frame, int in_pos, rows_ahead& a) {
  const int step = std::min(frame.in_rows_per_out_row(), rows_ahead::max_rows);
  a.count = 0;
  for (int64_t k = int64_t{in_pos} + step + 1;
       k <= in_pos + 2 * int64_t{step} && k < frame.in_height(); ++k)
    a.rows[a.count++] = frame.in_row(k);
}

// While input row in_pos is weighed into the accumulators: the row two on,
// if within the image.
void row_ahead_of(const vscaler_frame& frame, int in_pos, rows_ahead& a) {
  a.count = 0;
  if (int64_t{in_pos} + 2 < frame.in_height()) a.rows[a.count++] = frame.in_row(in_pos + 2);
}

// The row loop below the output rows wholly above the image: Rows
// (accumulated or one-pass) builds each output row from the input rows the
// bookkeeping hands out; finished rows go, two at a time, through the
// horizontal row function, unless Rows writes the output rows itself.
template <class Rows>
int vshrink_rows(const vscaler_frame& frame, vshrink_2phase_scaler_base& vscale, Rows rows,
                 uint8_t* staging_buf, int64_t out_height) {
  const int in_height = frame.in_height();
  const bool extend = frame.extend();
  const int fillval = frame.padval() & 0xFF;
  const HScalerDesc& desc = frame.desc();

  int wt0 = 0;
  int wt1 = 0;
  vscale.get_initial_wts(wt0, wt1);
  rows.open(extend ? frame.in_row(0) : nullptr, wt0, wt1, fillval);

  int out_pend = 0;
  for (;;) {
    const int in_pos = vscale.get_inrow_count();
    const int o = vscale.get_outrow_count();
    const bool gen_out = vscale.proc_input_row(wt0, wt1);
    uint8_t* stgbuf = out_pend == 0 ? staging_buf : rows.second_row_buf();
    if (rows.writes_output()) stgbuf = gen_out ? frame.out_row(o) : nullptr;
    if constexpr (std::is_same_v<Rows, vshrink_fused_rows>) {
      if (gen_out) rows_ahead_of(frame, in_pos, rows.ahead());
    } else {
      row_ahead_of(frame, in_pos, rows.ahead());
    }
    if (extend || in_pos < in_height)
      rows.add_row(frame.in_row(std::min(in_pos, in_height - 1)), wt0, wt1, gen_out, stgbuf);
    else
      rows.add_fill(wt0, wt1, fillval, gen_out, stgbuf);
    if (!gen_out) continue;

    const bool last = o + 1 >= out_height;
    if (!rows.writes_output()) {
      if (++out_pend == 2) {
        desc.row_exec_func(&desc, staging_buf, stgbuf, frame.out_row(o - 1), frame.out_row(o));
        out_pend = 0;
      } else if (last) {
        desc.row_exec_func(&desc, staging_buf, staging_buf, frame.out_row(o), frame.out_row(o));
      }
    }
    rows.next_row();
    if (last) return res_OK;
  }
}

}  // namespace

int do_vshrink(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf) {
  vscaler_frame frame(parms);
  int64_t range0 = 0;
  int64_t range1 = 0;
  if (!frame.select_range(vrange, 2, range0, range1)) return res_INTERNAL_ERR;
  const int in_height = frame.in_height();
  const int64_t out_height = range1 - range0;
  if (in_height < 2 || out_height < 2) return res_INTERNAL_ERR;

  vshrink_2phase_scaler_base vscale;
  if (vscale.init(parms.vdims, static_cast<int>(range0), parms.vshrink_weights) != 0)
    return res_INTERNAL_ERR;
  const HScalerDesc& desc = frame.desc();
  vshrink_workfunc_ctx ctx;
  ctx.setup(desc.preshrink_log2, static_cast<int>(desc.get_full_input_width()),
            desc.get_input_width(), parms.options);
  const unsigned int accbuflen =
      round_up_to_mulNVEC(static_cast<unsigned int>(desc.get_input_width()));
  if (5 * uint64_t{accbuflen} > parms.workbuf_len) return res_BADMEMBUF;

  uint8_t* staging_buf = workbuf + 4 * accbuflen;
  const int out_width = frame.out_width();

  // Output rows wholly above the image.
  const int64_t skip_out_rows = std::min<int64_t>(out_height, vscale.get_outrow_count());
  if (skip_out_rows > 0) {
    if (frame.extend()) {
      const uint8_t* row0 = ctx.fps.hprescale_only_fp(ctx, frame.in_row(0), staging_buf);
      desc.row_exec_func(&desc, row0, row0, frame.out_row(0), frame.out_row(0));
      for (int64_t r = 1; r < skip_out_rows; ++r)
        vec_copy_with_endmask(frame.out_row(r), frame.out_row(0), out_width);
    } else {
      for (int64_t r = 0; r < skip_out_rows; ++r)
        vec_fillh_with_endmask(frame.out_row(r), frame.padval(), out_width);
    }
    if (out_height <= vscale.get_outrow_count()) return res_OK;
  }

  // Without a pre-shrink an output row is a short weighted sum of whole
  // input rows and is computed in one pass; otherwise rows accumulate.
  const bool fused = desc.preshrink_log2 == 0 && parms.vdims.scale_frac <= uint64_t{fused_max_ratio}
                                                                               << 32;
  if (fused) {
    // An exact 2:1 horizontal shrink takes each row straight from the sums
    // where the pair multiply-adds it is made of are native.
    const bool direct_2to1 = REG_NATIVE_MADDUBS && desc.row_exec_func == row_exec_shrink_2to1;
    const HScalerDesc* direct = direct_2to1 ? &desc : nullptr;
    return vshrink_rows(frame, vscale, vshrink_fused_rows(ctx, workbuf, direct), staging_buf,
                        out_height);
  }
  return vshrink_rows(frame, vscale, vshrink_accumulated_rows(ctx, workbuf, accbuflen), staging_buf,
                      out_height);
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
