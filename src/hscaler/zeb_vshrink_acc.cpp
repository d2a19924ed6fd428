// The accumulator kernels: one skeleton streaming the input row through the
// pre-shrink, templated on the pre-shrink power and the operation.

#include "hscaler/zeb_vshrink_acc.h"

#include "hscaler/zeb_scaler_preshrink_funcs.h"

namespace zeb_vscale_local {

using zeb_scaler::NVEC;
using zeb_scaler::prescale_engine;
using zeb_scaler::VectH1024;

namespace {

// A row's sums for one pre-shrunk vector: even samples, odd samples.
struct sum_pair {
  // Even and odd hold 16-bit sums, so one vector of 128 samples needs two vectors of sums; in an
  // accumulator row, the pair for vector j sits at acc[2 * j] and acc[2 * j + 1].
  VectH1024 even;
  VectH1024 odd;
};

// The mask keeps the low 8 bits, so weights act as unsigned values from 0 to 255.
ZEB_INLINE VectH1024 vsplat_weight(int w) { return VectH1024{} + static_cast<uint16_t>(w & 0xFF); }

// The 16-bit products v[x] * r, even and odd samples apart.
ZEB_INLINE sum_pair vshrink_mpy_VR(Vect1024 v, VectH1024 r) {
  // Each 16-bit lane holds two neighbouring samples, the even one in its low byte on a
  // little-endian machine. The largest product, 255 * 255 = 65025, still fits a lane.
  const auto v16 = reinterpret_cast<VectH1024>(v);
  return {(v16 & 0xFF) * r, (v16 >> 8) * r};
}

// acc[x] + v[x] * r, modulo 2^16.
ZEB_INLINE sum_pair vshrink_mpyacc_WVR(const Vect1024* acc, Vect1024 v, VectH1024 r) {
  const sum_pair p = vshrink_mpy_VR(v, r);
  return {reinterpret_cast<VectH1024>(acc[0]) + p.even, reinterpret_cast<VectH1024>(acc[1]) + p.odd};
}

ZEB_INLINE void vpair_store(Vect1024* acc, const sum_pair& s) {
  acc[0] = reinterpret_cast<Vect1024>(s.even);
  acc[1] = reinterpret_cast<Vect1024>(s.odd);
}

// (sum + 64) >> 7 saturated to 255, back in sample order.
ZEB_INLINE Vect1024 final_rounding(const sum_pair& s) {
  // The shift by 7 means weights totalling 128 reproduce the input level: a constant 100 sums to
  // 12800, and (12800 + 64) >> 7 = 100. A sum of 32704 would give 256; the clamp makes it 255,
  // which also keeps the even result from spilling into the odd byte when the two are merged.
  const VectH1024 top = VectH1024{} + 255;
  VectH1024 e = (s.even + 64) >> 7;
  VectH1024 o = (s.odd + 64) >> 7;
  e = e > top ? top : e;
  o = o > top ? top : o;
  return reinterpret_cast<Vect1024>(e | (o << 8));
}

ZEB_INLINE sum_pair load_pair(const Vect1024* acc) {
  return {reinterpret_cast<VectH1024>(acc[0]), reinterpret_cast<VectH1024>(acc[1])};
}

// The number tells how many accumulator rows take part. "open" writes the last of them instead of
// adding to it, so acc2_open still adds to acc0 and starts only acc1; "close" rounds acc0 out to
// bytes.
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

// One pass over the input row: each pre-shrunk vector j is weighted into the
// sums of vector j (and closed into output vector j) before the next is read.
template <int P, vacc_op OP>
ZEB_INLINE void vacc_run(const vshrink_workfunc_ctx& ctx, const uint8_t* inp, const Vect1024* acc0_in,
                         Vect1024* acc0_out, int wt0, Vect1024* acc1, int wt1, uint8_t* outp) {
  // The engine hands out its vectors in sequence, so step must be called with j rising by one per
  // read.
  prescale_engine<P, 0> pse;
  pse.init(ctx, inp);
  const VectH1024 w0 = vsplat_weight(wt0);
  const VectH1024 w1 = vsplat_weight(wt1);
  auto step = [&](int j, Vect1024 v) {
    // An opening pass never loads acc0_in, so that row may hold stale data beforehand.
    const sum_pair s0 = OP == vacc_op::acc1_open ? vshrink_mpy_VR(v, w0)
                                                 : vshrink_mpyacc_WVR(acc0_in + 2 * j, v, w0);
    // The single-row operations pass a null acc1, so this store has to vanish at compile time.
    if constexpr (uses_acc1(OP)) {
      vpair_store(acc1 + 2 * j, opens_acc1(OP) ? vshrink_mpy_VR(v, w1)
                                               : vshrink_mpyacc_WVR(acc1 + 2 * j, v, w1));
    }
    // Closing leaves the stored sums alone and may write over the front of acc0 itself: output
    // vector 3 lands on the second half of sum pair 1, which was read two steps earlier. Going
    // through j in descending order would destroy unread sums.
    if constexpr (closes(OP))
      zeb_scaler::vstore(outp + NVEC * j, final_rounding(s0));
    else
      vpair_store(acc0_out + 2 * j, s0);
  };
  int j = 0;
  for (; j < ctx.full_vec_ops; ++j) step(j, pse.read());
  // With P = 0 there is no final partial read, so full_vec_ops alone has to span the row.
  if constexpr (P != 0) {
    if (pse.any_final(ctx)) step(j, pse.read_last(ctx));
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
  // The null acc0_out is never dereferenced, because closing operations send their result to outp.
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
void vacc_acc2_open_close(const vshrink_workfunc_ctx& ctx, const uint8_t* inp,
                          const Vect1024* acc0, int wt0, Vect1024* acc1, int wt1, uint8_t* outp) {
  vacc_run<P, vacc_op::acc2_open_close>(ctx, inp, acc0, nullptr, wt0, acc1, wt1, outp);
}

// Value is a weight times the fill sample, the same for even and odd lanes, hence one loop over
// both halves of each pair.
void vacc_open(const vshrink_workfunc_ctx& ctx, Vect1024* acc, int value) {
  const auto v = reinterpret_cast<Vect1024>(VectH1024{} + static_cast<uint16_t>(value));
  for (int i = 0; i < 2 * ctx.output_vecs; ++i) acc[i] = v;
}

void vacc_accum(const vshrink_workfunc_ctx& ctx, Vect1024* acc, int value) {
  const VectH1024 v = VectH1024{} + static_cast<uint16_t>(value);
  for (int i = 0; i < 2 * ctx.output_vecs; ++i)
    acc[i] = reinterpret_cast<Vect1024>(reinterpret_cast<VectH1024>(acc[i]) + v);
}

// Used when the current input row adds nothing more to acc0. Ascending j again lets outp be the
// start of acc.
void vacc_close(const vshrink_workfunc_ctx& ctx, const Vect1024* acc, uint8_t* outp) {
  for (int j = 0; j < ctx.output_vecs; ++j)
    zeb_scaler::vstore(outp + NVEC * j, final_rounding(load_pair(acc + 2 * j)));
}

namespace {

// The initialisers are positional, so their order must match the members of vacc_func_pack.
template <int P>
constexpr vacc_func_pack make_pack() {
  return {vacc_acc1<P>,       vacc_acc1_open<P>,       vacc_acc1_close<P>,
          vacc_acc2<P>,       vacc_acc2_open<P>,       vacc_acc2_close<P>,
          vacc_acc2_open_close<P>, zeb_scaler::hprescale_func<P>};
}

}  // namespace

const vacc_func_pack vacc_func_table[4] = {make_pack<0>(), make_pack<1>(), make_pack<2>(),
                                           make_pack<3>()};

// The log2 value indexes a four-entry table unchecked, so callers must keep it within 0 to 3.
void vshrink_workfunc_ctx::setup(int preshrink_log2, int inwid, int preshrunk_wid, int options) {
  preshrink_parms::setup(preshrink_log2, inwid, preshrunk_wid, options);
  fps = vacc_func_table[preshrink_log2];
}

}  // namespace zeb_vscale_local
