// The accumulator kernels: one skeleton streaming the input row through the
// pre-shrink, templated on the pre-shrink power and the operation.

#include "hscaler/zeb_vshrink_acc.h"

#include "hscaler/zeb_scaler_preshrink_funcs.h"
#include "utils/kernel_variant.h"

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

using zeb_scaler::NVEC;
using zeb_scaler::prescale_engine;
using zeb_scaler::vchunk_load;
using zeb_scaler::vchunk_store;
using zeb_scaler::Vect256;
using zeb_scaler::VectH1024;
using zeb_scaler::VectH256;

namespace {

// The two orders of the 16-bit sums of a piece (32 samples): even samples,
// then odd ones; or, where the pre-shrink leaves them so, samples 0 .. 15,
// then 16 .. 31. One accumulator pass uses one order throughout.
enum class sum_order { even_odd, in_order };

// (sum + 64) >> 7 saturated to 255, as the piece's bytes in position order.
template <sum_order ORDER>
ZEB_INLINE Vect256 final_rounding(VectH256 first, VectH256 second) {
  using zeb_scaler::vchunk_round_shift7;
  if constexpr (ORDER == sum_order::even_odd) {
    return reinterpret_cast<Vect256>(vchunk_round_shift7(first) |
                                     (vchunk_round_shift7(second) << 8));
  } else {
    // Rounded sums are at most 511: the pack saturates them to 255.
    return zeb_scaler::vchunk_pack_sat_in_order((first + 64) >> 7, (second + 64) >> 7);
  }
}

ZEB_INLINE VectH256 load_sums(const uint8_t* p) {
  return reinterpret_cast<VectH256>(vchunk_load(p));
}
ZEB_INLINE void store_sums(uint8_t* p, VectH256 s) {
  vchunk_store(p, reinterpret_cast<Vect256>(s));
}

enum class vacc_op { acc1, acc1_open, acc1_close, acc2, acc2_open, acc2_close, acc2_open_close };

constexpr bool closes(vacc_op op) {
  return op == vacc_op::acc1_close || op == vacc_op::acc2_close || op == vacc_op::acc2_open_close;
}
constexpr bool uses_acc1(vacc_op op) {
  return op == vacc_op::acc2 || op == vacc_op::acc2_open || op == vacc_op::acc2_close ||
         op == vacc_op::acc2_open_close;
}
constexpr bool opens_acc1(vacc_op op) {
  return op == vacc_op::acc2_open || op == vacc_op::acc2_open_close;
}

// The row pointers of one accumulator pass. Sums of vector j lie at byte
// 2 x 128 x j of an accumulator (the piece at byte c of the vector: its
// first 16 sums at c, the second 16 at c + 128); only the pointers the
// operation uses are touched.
struct vacc_rows {
  const uint8_t* acc0_in;
  uint8_t* acc0_out;
  uint8_t* acc1;
  uint8_t* outp;
};

// One 32-byte piece: samples c .. c + 31 of pre-shrunk vector j, in 16-bit
// lanes in the pass's sum order (xe the first 16, xo the second). Every lane
// is independent, so the 128-byte step is done as four register-sized pieces.
template <vacc_op OP, sum_order ORDER>
ZEB_INLINE void vacc_piece(VectH256 xe, VectH256 xo, const vacc_rows& rows, int j, int c,
                           VectH256 w0, VectH256 w1) {
  const ptrdiff_t sum_at = ptrdiff_t{2} * NVEC * j + c;
  VectH256 se = xe * w0;
  VectH256 so = xo * w0;
  if constexpr (OP != vacc_op::acc1_open) {
    se += load_sums(rows.acc0_in + sum_at);
    so += load_sums(rows.acc0_in + sum_at + NVEC);
  }
  if constexpr (uses_acc1(OP)) {
    VectH256 te = xe * w1;
    VectH256 to = xo * w1;
    if constexpr (!opens_acc1(OP)) {
      te += load_sums(rows.acc1 + sum_at);
      to += load_sums(rows.acc1 + sum_at + NVEC);
    }
    store_sums(rows.acc1 + sum_at, te);
    store_sums(rows.acc1 + sum_at + NVEC, to);
  }
  if constexpr (closes(OP)) {
    vchunk_store(rows.outp + ptrdiff_t{NVEC} * j + c, final_rounding<ORDER>(se, so));
  } else {
    store_sums(rows.acc0_out + sum_at, se);
    store_sums(rows.acc0_out + sum_at + NVEC, so);
  }
}

// One pass over the input row: each pre-shrunk vector j is weighted into the
// sums of vector j (and closed into output vector j) before the next is read.
template <int P, vacc_op OP>
ZEB_INLINE void vacc_run(const vshrink_workfunc_ctx& ctx, const uint8_t* inp,
                         const Vect1024* acc0_in, Vect1024* acc0_out, int wt0, Vect1024* acc1,
                         int wt1, uint8_t* outp) {
  const VectH256 w0 = VectH256{} + static_cast<uint16_t>(wt0 & 0xFF);
  const VectH256 w1 = VectH256{} + static_cast<uint16_t>(wt1 & 0xFF);
  const vacc_rows rows{reinterpret_cast<const uint8_t*>(acc0_in),
                       reinterpret_cast<uint8_t*>(acc0_out), reinterpret_cast<uint8_t*>(acc1),
                       outp};
  // Pre-shrunk vector j reads the 128 << P input bytes from 128 j << P.
  const auto fetch = [&ctx](int j, int c, int bytes) {
    fetch_ahead(ctx.ahead, (ptrdiff_t{NVEC} * j + c) << P, bytes);
  };
  auto step = [&](int j, const uint8_t* v) {
    for (int c = 0; c < NVEC; c += 32) {
      const auto x = reinterpret_cast<VectH256>(vchunk_load(v + c));
      vacc_piece<OP, sum_order::even_odd>(x & 0xFF, x >> 8, rows, j, c, w0, w1);
    }
  };
  if constexpr (P == 0) {
    for (int j = 0; j < ctx.full_vec_ops; ++j) {
      fetch(j, 0, NVEC);
      step(j, inp + NVEC * j);
    }
  } else {
    // Single-channel rows, and two-channel rows at P = 1, are pre-shrunk
    // piece by piece in registers where the set has that form.
    if constexpr (zeb_scaler::PIECE_PRESHRINK) {
      if (ctx.sums_in_order) {
        const auto weigh = [&](int j, int c, zeb_scaler::piece_sums lo, zeb_scaler::piece_sums hi) {
          if (j < ctx.full_vec_ops) fetch(j, c, 32 << P);
          vacc_piece<OP, sum_order::in_order>(reinterpret_cast<VectH256>(lo),
                                              reinterpret_cast<VectH256>(hi), rows, j, c, w0, w1);
        };
        if constexpr (P == 1) {
          if (ctx.dealn == -2) return zeb_scaler::prescale_row_pieces<P, 2>(ctx, inp, weigh);
        }
        return zeb_scaler::prescale_row_pieces<P, 1>(ctx, inp, weigh);
      }
    }
    prescale_engine<P, 0> pse;
    pse.init(ctx, inp);
    auto step_vector = [&](int j, Vect1024 v) {
      alignas(NVEC) uint8_t buf[NVEC];
      zeb_scaler::vstore(buf, v);
      step(j, buf);
    };
    int j = 0;
    for (; j < ctx.full_vec_ops; ++j) {
      fetch(j, 0, NVEC << P);
      step_vector(j, pse.read());
    }
    if (pse.any_final(ctx)) step_vector(j, pse.read_last(ctx));
  }
}

}  // namespace

template <int P>
void vacc_acc1(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0, int wt0) {
  vacc_run<P, vacc_op::acc1>(ctx, inp, acc0, acc0, wt0, nullptr, 0, nullptr);
}
template <int P>
void vacc_acc1_open(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0, int wt0) {
  vacc_run<P, vacc_op::acc1_open>(ctx, inp, acc0, acc0, wt0, nullptr, 0, nullptr);
}
template <int P>
void vacc_acc1_close(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, const Vect1024* acc0,
                     int wt0, uint8_t* outp) {
  vacc_run<P, vacc_op::acc1_close>(ctx, inp, acc0, nullptr, wt0, nullptr, 0, outp);
}
template <int P>
void vacc_acc2(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0, int wt0,
               Vect1024* acc1, int wt1) {
  vacc_run<P, vacc_op::acc2>(ctx, inp, acc0, acc0, wt0, acc1, wt1, nullptr);
}
template <int P>
void vacc_acc2_open(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, Vect1024* acc0, int wt0,
                    Vect1024* acc1, int wt1) {
  vacc_run<P, vacc_op::acc2_open>(ctx, inp, acc0, acc0, wt0, acc1, wt1, nullptr);
}
template <int P>
void vacc_acc2_close(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, const Vect1024* acc0,
                     int wt0, Vect1024* acc1, int wt1, uint8_t* outp) {
  vacc_run<P, vacc_op::acc2_close>(ctx, inp, acc0, nullptr, wt0, acc1, wt1, outp);
}
template <int P>
void vacc_acc2_open_close(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, const Vect1024* acc0,
                          int wt0, Vect1024* acc1, int wt1, uint8_t* outp) {
  vacc_run<P, vacc_op::acc2_open_close>(ctx, inp, acc0, nullptr, wt0, acc1, wt1, outp);
}

void vacc_open(const vshrink_workfunc_ctx& ctx, Vect1024* acc, int value) {
  const auto v = reinterpret_cast<Vect1024>(VectH1024{} + static_cast<uint16_t>(value));
  for (int i = 0; i < 2 * ctx.output_vecs; ++i) acc[i] = v;
}

void vacc_accum(const vshrink_workfunc_ctx& ctx, Vect1024* acc, int value) {
  const VectH1024 v = VectH1024{} + static_cast<uint16_t>(value);
  for (int i = 0; i < 2 * ctx.output_vecs; ++i)
    acc[i] = reinterpret_cast<Vect1024>(reinterpret_cast<VectH1024>(acc[i]) + v);
}

namespace {

template <sum_order ORDER>
void close_row(const vshrink_workfunc_ctx& ctx, const Vect1024* acc, uint8_t* outp) {
  const auto* sums = reinterpret_cast<const uint8_t*>(acc);
  for (int j = 0; j < ctx.output_vecs; ++j)
    for (int c = 0; c < NVEC; c += 32)
      vchunk_store(outp + NVEC * j + c,
                   final_rounding<ORDER>(load_sums(sums + 2 * NVEC * j + c),
                                         load_sums(sums + 2 * NVEC * j + NVEC + c)));
}

}  // namespace

void vacc_close(const vshrink_workfunc_ctx& ctx, const Vect1024* acc, uint8_t* outp) {
  if (ctx.sums_in_order) return close_row<sum_order::in_order>(ctx, acc, outp);
  close_row<sum_order::even_odd>(ctx, acc, outp);
}

namespace {

template <int P>
constexpr vacc_func_pack make_pack() {
  return {vacc_acc1<P>,
          vacc_acc1_open<P>,
          vacc_acc1_close<P>,
          vacc_acc2<P>,
          vacc_acc2_open<P>,
          vacc_acc2_close<P>,
          vacc_acc2_open_close<P>,
          zeb_scaler::hprescale_func<P>};
}

}  // namespace

const vacc_func_pack vacc_func_table[4] = {make_pack<0>(), make_pack<1>(), make_pack<2>(),
                                           make_pack<3>()};

void vshrink_workfunc_ctx::setup(int preshrink_log2, int inwid, int preshrunk_wid, int options) {
  preshrink_parms::setup(preshrink_log2, inwid, preshrunk_wid, options);
  fps = vacc_func_table[preshrink_log2];
  sums_in_order =
      zeb_scaler::PIECE_PRESHRINK && preshrink_log2 > 0 && (dealn != -2 || preshrink_log2 == 1);
}

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local
