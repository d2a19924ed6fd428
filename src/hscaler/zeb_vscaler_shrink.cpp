// Vertical shrink: every input row is pre-shrunk on the fly and weighted
// into one or two 16-bit accumulator rows; each finished row is rounded to
// 8 bits and, two at a time, shrunk horizontally into the output image.

#include <algorithm>
#include <utility>

#include "hscaler/zeb_scaler_common.h"
#include "hscaler/zeb_vscaler.h"
#include "hscaler/zeb_vscaler_frame.h"
#include "hscaler/zeb_vscaler_utils.h"
#include "hscaler/zeb_vshrink_acc.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

using zeb_vscale_local::vacc_accum;
using zeb_vscale_local::vacc_close;
using zeb_vscale_local::vacc_open;
using zeb_vscale_local::vec_copy_with_endmask;
using zeb_vscale_local::vec_fillh_with_endmask;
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

// One input row's contribution; closes acc0 into stgbuf when gen_out.
void accumulate_row(const vshrink_workfunc_ctx& ctx, const uint8_t* src, vshrink_accumulators& a,
                    int wt0, int wt1, bool gen_out, uint8_t* stgbuf) {
  const auto& f = ctx.fps;
  if (!gen_out) {
    if (wt1 == 0) {
      f.vacc1_fp(ctx, src, a.acc0, wt0);
    } else if (wt0 != 0) {
      (a.acc1valid ? f.vacc2_fp : f.vacc2_open_fp)(ctx, src, a.acc0, wt0, a.acc1, wt1);
      a.acc1valid = true;
    } else {
      (a.acc1valid ? f.vacc1_fp : f.vacc1_open_fp)(ctx, src, a.acc1, wt1);
      a.acc1valid = true;
    }
    return;
  }
  if (wt1 == 0) {
    f.vacc1_close_fp(ctx, src, a.acc0, wt0, stgbuf);
    if (!a.acc1valid) vacc_open(ctx, a.acc1, 0);
  } else if (wt0 != 0) {
    (a.acc1valid ? f.vacc2_close_fp : f.vacc2_open_close_fp)(ctx, src, a.acc0, wt0, a.acc1, wt1,
                                                               stgbuf);
  } else {
    (a.acc1valid ? f.vacc1_fp : f.vacc1_open_fp)(ctx, src, a.acc1, wt1);
    vacc_close(ctx, a.acc0, stgbuf);
  }
}

// A row below the image without opts_EXTEND: the fill value's contribution.
void accumulate_fill(const vshrink_workfunc_ctx& ctx, vshrink_accumulators& a, int wt0, int wt1,
                     int fillval, bool gen_out, uint8_t* stgbuf) {
  const int acc0_add = wt0 * fillval;
  const int acc1_add = wt1 * fillval;
  if (acc0_add != 0) vacc_accum(ctx, a.acc0, acc0_add);
  if (acc1_add != 0 || gen_out) {
    if (!a.acc1valid) {
      vacc_open(ctx, a.acc1, acc1_add);
      a.acc1valid = true;
    } else if (acc1_add != 0) {
      vacc_accum(ctx, a.acc1, acc1_add);
    }
  }
  if (gen_out) vacc_close(ctx, a.acc0, stgbuf);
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
  if (vscale.init(parms.vdims, parms.options, static_cast<int>(range0)) != 0) return res_INTERNAL_ERR;
  const HScalerDesc& desc = frame.desc();
  vshrink_workfunc_ctx ctx;
  ctx.setup(desc.preshrink_log2, static_cast<int>(desc.get_full_input_width()),
            desc.get_input_width(), parms.options);
  const unsigned int accbuflen = round_up_to_mulNVEC(static_cast<unsigned int>(desc.get_input_width()));
  if (5 * uint64_t{accbuflen} > parms.workbuf_len) return res_BADMEMBUF;

  auto* accbuf0 = reinterpret_cast<Vect1024*>(workbuf);
  auto* accbuf1 = reinterpret_cast<Vect1024*>(workbuf + 2 * accbuflen);
  uint8_t* staging_buf = workbuf + 4 * accbuflen;
  const int out_width = frame.out_width();
  const bool extend = frame.extend();
  const int fillval = frame.padval() & 0xFF;
  auto hrows = [&](const uint8_t* in0, const uint8_t* in1, uint8_t* out0, uint8_t* out1) {
    desc.row_exec_func(&desc, in0, in1, out0, out1);
  };

  // Output rows wholly above the image.
  const int64_t skip_out_rows = std::min<int64_t>(out_height, vscale.get_outrow_count());
  if (skip_out_rows > 0) {
    if (extend) {
      const uint8_t* row0 = ctx.fps.hprescale_only_fp(ctx, frame.in_row(0), staging_buf);
      hrows(row0, row0, frame.out_row(0), frame.out_row(0));
      for (int64_t r = 1; r < skip_out_rows; ++r)
        vec_copy_with_endmask(frame.out_row(r), frame.out_row(0), out_width);
    } else {
      for (int64_t r = 0; r < skip_out_rows; ++r)
        vec_fillh_with_endmask(frame.out_row(r), frame.padval(), out_width);
    }
    if (out_height <= vscale.get_outrow_count()) return res_OK;
  }

  // Open the accumulators with the rows above the image.
  int wt0 = 0;
  int wt1 = 0;
  vscale.get_initial_wts(wt0, wt1);
  vshrink_accumulators acc{accbuf0, accbuf1, false};
  if (extend && wt0 != 0)
    ctx.fps.vacc1_open_fp(ctx, frame.in_row(0), acc.acc0, wt0);
  else
    vacc_open(ctx, acc.acc0, wt0 * fillval);
  if (wt1 != 0 && extend) {
    ctx.fps.vacc1_open_fp(ctx, frame.in_row(0), acc.acc1, wt1);
    acc.acc1valid = true;
  } else if (wt1 != 0 && fillval != 0) {
    vacc_open(ctx, acc.acc1, wt1 * fillval);
    acc.acc1valid = true;
  }

  int out_pend = 0;
  for (;;) {
    const int in_pos = vscale.get_inrow_count();
    const int o = vscale.get_outrow_count();
    const bool gen_out = vscale.proc_input_row(wt0, wt1);
    // A second pending row is closed into the front of its own sums.
    uint8_t* stgbuf = out_pend == 0 ? staging_buf : reinterpret_cast<uint8_t*>(acc.acc0);
    if (extend || in_pos < in_height)
      accumulate_row(ctx, frame.in_row(std::min(in_pos, in_height - 1)), acc, wt0, wt1, gen_out,
                     stgbuf);
    else
      accumulate_fill(ctx, acc, wt0, wt1, fillval, gen_out, stgbuf);
    if (!gen_out) continue;

    const bool last = o + 1 >= out_height;
    if (++out_pend == 2) {
      hrows(staging_buf, stgbuf, frame.out_row(o - 1), frame.out_row(o));
      out_pend = 0;
    } else if (last) {
      hrows(staging_buf, staging_buf, frame.out_row(o), frame.out_row(o));
    }
    acc.next_row();
    if (last) return res_OK;
  }
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
