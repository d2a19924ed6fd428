#pragma once

// Accumulators of the vertical shrink: every input row is pre-shrunk on the
// fly (prescale_engine) and weighted into one or two rows of 16-bit sums, or
// closes a finished sum into an 8-bit row.
//
// Accumulator row layout: pre-shrunk vector j occupies sum vectors 2j and
// 2j + 1; the 32-byte piece at byte c of vector j keeps half of its samples
// at byte c of each (even and odd samples, or the first and second 16, as
// sums_in_order says). Closing processes j in increasing order, so a row may
// be closed into the front of its own sums.

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_rows_ahead.h"
#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

using zeb_scaler::Vect1024;

struct vshrink_workfunc_ctx;

typedef void (*vacc1_funcp)(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0,
                            int wt0);
typedef void (*vacc1_close_funcp)(const vshrink_workfunc_ctx& ctx, const uint8_t* inp,
                                  const Vect1024* acc0, int wt0, uint8_t* outp);
typedef void (*vacc2_funcp)(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0,
                            int wt0, Vect1024* acc1, int wt1);
typedef void (*vacc2_close_funcp)(const vshrink_workfunc_ctx& ctx, const uint8_t* inp,
                                  const Vect1024* acc0, int wt0, Vect1024* acc1, int wt1,
                                  uint8_t* outp);

// The kernels of one pre-shrink power.
struct vacc_func_pack {
  vacc1_funcp vacc1_fp;                            // acc0 += wt0 * v
  vacc1_funcp vacc1_open_fp;                       // acc0 = wt0 * v
  vacc1_close_funcp vacc1_close_fp;                // outp = close(acc0 + wt0 * v)
  vacc2_funcp vacc2_fp;                            // acc0 += wt0 * v, acc1 += wt1 * v
  vacc2_funcp vacc2_open_fp;                       // acc0 += wt0 * v, acc1 = wt1 * v
  vacc2_close_funcp vacc2_close_fp;                // outp = close(acc0 + wt0 * v), acc1 += wt1 * v
  vacc2_close_funcp vacc2_open_close_fp;           // outp = close(acc0 + wt0 * v), acc1 = wt1 * v
  zeb_scaler::hprescaler_funcp hprescale_only_fp;  // pre-shrunk row (P = 0: the row itself)
};

// Entry P holds the kernels for a 2^P : 1 pre-shrink, P = 0 .. 3.
extern const vacc_func_pack vacc_func_table[4];

struct vshrink_workfunc_ctx : public zeb_scaler::preshrink_parms {
  vacc_func_pack fps;
  // The order of each piece's sums: samples 0 .. 15 then 16 .. 31 where the
  // pre-shrink yields them so (single-channel rows on AVX2), else even
  // samples then odd ones.
  bool sums_in_order = false;
  // What the next kernel call fetches ahead, over the columns it reads.
  rows_ahead ahead;

  void setup(int preshrink_log2, int inwid, int preshrunk_wid, int options);
};

template <int P>
void vacc_acc1(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0, int wt0);
template <int P>
void vacc_acc1_open(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0, int wt0);
template <int P>
void vacc_acc1_close(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, const Vect1024* acc0,
                     int wt0, uint8_t* outp);
template <int P>
void vacc_acc2(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0, int wt0,
               Vect1024* acc1, int wt1);
template <int P>
void vacc_acc2_open(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0, int wt0,
                    Vect1024* acc1, int wt1);
template <int P>
void vacc_acc2_close(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, const Vect1024* acc0,
                     int wt0, Vect1024* acc1, int wt1, uint8_t* outp);
template <int P>
void vacc_acc2_open_close(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, const Vect1024* acc0,
                          int wt0, Vect1024* acc1, int wt1, uint8_t* outp);

// Constant kernels: every sum = value, every sum += value (mod 2^16), and
// the closing of a whole row.
void vacc_open(const vshrink_workfunc_ctx& ctx, Vect1024* acc, int value);
void vacc_accum(const vshrink_workfunc_ctx& ctx, Vect1024* acc, int value);
void vacc_close(const vshrink_workfunc_ctx& ctx, const Vect1024* acc, uint8_t* outp);

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local
