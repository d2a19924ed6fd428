// Executors of shrink programs: every input vector is filtered on all its
// lanes with per-lane K-tap weights, the lanes that carry outputs are
// gathered into a run, and the run is appended to a 128-lane output
// register that is stored whenever it fills.

#include <cstring>

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"
#include "utils/vector/gather.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

namespace {

using namespace actnHShrink;

// se += even lanes' products, so += odd lanes' products (16-bit lanes), for
// one 32-byte piece of input and weights.
ZEB_INLINE void mac_even_odd(VectH256& se, VectH256& so, Vect256 x, const uint8_t* w) {
  const auto x16 = reinterpret_cast<VectH256>(x);
  const auto w16 = reinterpret_cast<VectH256>(vchunk_load(w));
  se += (x16 & 0xFF) * (w16 & 0xFF);
  so += (x16 >> 8) * (w16 >> 8);
}

// Even and odd lanes' sums from byte-pair weights (see the builder's
// pair_slot), rounded into bytes: lane 2i's taps pair up as
// (x[2i-3], x[2i-2]) (x[2i-1], x[2i]) and lane 2i+1's as (x[2i-2], x[2i-1])
// (x[2i], x[2i+1]); with three taps the lone taps x[2i] and x[2i-1] share
// the third vector. Weights of at most 127 summing to 128 keep every pair
// sum within 255 * 128, so nothing saturates.
template <int K>
ZEB_INLINE Vect256 filter_pairs(Vect256 below, Vect256 cur, const uint8_t* w) {
  const Vect256 x2 = vchunk_align_c<2>(below, cur);
  VectH256 even;
  VectH256 odd;
  if constexpr (K == 4) {
    even = pair_madd(vchunk_align_c<3>(below, cur), vchunk_load(w)) +
           pair_madd(vchunk_align_c<1>(below, cur), vchunk_load(w + NVEC));
    odd = pair_madd(x2, vchunk_load(w + 2 * NVEC)) + pair_madd(cur, vchunk_load(w + 3 * NVEC));
  } else {
    const auto lone = reinterpret_cast<VectH256>(vchunk_load(w + 2 * NVEC));
    even = pair_madd(x2, vchunk_load(w)) + pair_madd(cur, reinterpret_cast<Vect256>(lone & 0x00FF));
    odd = pair_madd(cur, vchunk_load(w + NVEC)) +
          pair_madd(x2, reinterpret_cast<Vect256>(lone & 0xFF00));
  }
  return reinterpret_cast<Vect256>(((even + 64) >> 7) | (((odd + 64) >> 7) << 8));
}

constexpr int group_vectors(int k) { return k == 4 ? 5 : 4; }

}  // namespace

// One filter lane set: one row, or one channel of a two-channel row.
template <bool Kis5, bool Pairs>
struct row_exec_shrink_methods_noptrs {
  Vect1024 inV0;     // current input vector
  Vect256 prev_top;  // top 32 lanes of the previous one (the taps below lane 0)
  Vect1024 Vstore;
  // The output register (newest sample in lane 127), followed by the run of
  // the current operation's outputs.
  alignas(NVEC) uint8_t Vshift[2 * NVEC];
  // The filtered vector, with room for the last windows of the compaction.
  alignas(NVEC) uint8_t Vfilt_mem[NVEC + 64];

  ZEB_INLINE void begin(Vect1024 pad) {
    inV0 = Vstore = pad;
    prev_top = vchunk_load(reinterpret_cast<const uint8_t*>(&pad));
    vstore(Vshift, pad);
    std::memset(Vfilt_mem + NVEC, 0, 64);
  }
  ZEB_INLINE void shift_in(Vect1024 v) {
    prev_top = vchunk_load(reinterpret_cast<const uint8_t*>(&inV0) + NVEC - 32);
    inV0 = v;
  }

  // Vfilt[L] from x[L - K + 1] .. x[L] (five taps: from lanes 2m - 4 .. 2m + 1
  // into even lane 2m), into Vfilt_mem. Lanes are independent but for the
  // few taps reaching into the piece below, so the vector is filtered as
  // four register-sized pieces.
  template <int K>
  ZEB_INLINE void filter(const uint8_t* vp) {
    const auto* x = reinterpret_cast<const uint8_t*>(&inV0);
    for (int c = 0; c < NVEC; c += 32) {
      const Vect256 cur = vchunk_load(x + c);
      const Vect256 below = c == 0 ? prev_top : vchunk_load(x + c - 32);
      const uint8_t* w = vp + c;
      VectH256 se{};
      VectH256 so{};
      Vect256 out;
      if constexpr (Kis5) {
        // Each even lane's sum, modulo 2^16 as the rounding takes it.
        const VectH256 s = pair_sum_wrapping(vchunk_align_c<4>(below, cur), vchunk_load(w)) +
                           pair_sum_wrapping(vchunk_align_c<2>(below, cur), vchunk_load(w + NVEC)) +
                           pair_sum_wrapping(cur, vchunk_load(w + 2 * NVEC));
        out = reinterpret_cast<Vect256>(vchunk_round_shift7(s));
      } else if constexpr (Pairs) {
        out = filter_pairs<K>(below, cur, w);
      } else {
        if constexpr (K == 4) mac_even_odd(se, so, vchunk_align_c<3>(below, cur), w);
        constexpr int t = K == 4 ? 1 : 0;
        mac_even_odd(se, so, vchunk_align_c<2>(below, cur), w + NVEC * t);
        mac_even_odd(se, so, vchunk_align_c<1>(below, cur), w + NVEC * (t + 1));
        mac_even_odd(se, so, cur, w + NVEC * (t + 2));
        out = reinterpret_cast<Vect256>(vchunk_round_shift7(se) | (vchunk_round_shift7(so) << 8));
      }
      vchunk_store(Vfilt_mem + c, out);
    }
  }

  // The register moves down by npix lanes; the run fills the top.
  ZEB_INLINE void shift_output(int npix) { vstore(Vshift, vload_unaligned(Vshift + npix)); }

  // The register's top m lanes and the run's first 128 - m samples form a
  // complete vector; the run's rest stays right-aligned in the register.
  ZEB_INLINE void pop_output(int m, int n) {
    Vstore = vload_unaligned(Vshift + NVEC - m);
    vstore(Vshift, vload_unaligned(Vshift + n));
  }
};

template <bool Kis5, bool Pairs>
struct row_exec_shrink_methods_noptrs_x2 {
  row_exec_shrink_methods_noptrs<Kis5, Pairs> fil0;
  row_exec_shrink_methods_noptrs<Kis5, Pairs> fil1;

  // Compaction: run[j] = Vfilt[ctrl[j]] for j < npix (lanes up to the next
  // multiple of 16 receive don't-care values). The control rises by at most
  // 48 lanes over 16 outputs (30 below ratio 2, i.e. with three or four
  // taps), so each group of 16 outputs draws from four (three) 16-byte
  // windows starting at a 16-byte boundary.
  ZEB_INLINE void gather_runs(const uint8_t* ctrl, int npix) {
    gather_by_index_x2<Kis5 ? 4 : 3>(fil0.Vfilt_mem, fil1.Vfilt_mem, ctrl, npix, fil0.Vshift + NVEC,
                                     fil1.Vshift + NVEC);
  }

  // One operation on both lane sets with the same parameter group.
  template <int K>
  ZEB_INLINE void proc(const ActionDesc& a, const uint8_t*& vp, bool pop) {
    constexpr int vecs = group_vectors(Kis5 ? 5 : K);
    fil0.template filter<K>(vp);
    fil1.template filter<K>(vp);
    const int npix = pop ? a.parms[0] : NVEC - a.extr_off;
    gather_runs(vp + NVEC * (vecs - 1), npix);
    if (pop) {
      fil0.pop_output(a.extr_off, npix);
      fil1.pop_output(a.extr_off, npix);
    } else {
      fil0.shift_output(npix);
      fil1.shift_output(npix);
    }
    vp += NVEC * vecs;
  }
};

// Two rows at once: fil0 scales inp0 into outp0, fil1 inp1 into outp1.
template <bool Kis5, bool Pairs>
struct row_exec_shrink_methods_2row : row_exec_shrink_methods_noptrs_x2<Kis5, Pairs> {
  static constexpr int NVEC = zeb_scaler::NVEC;
  static constexpr bool K_is_5 = Kis5;
  static constexpr bool DOUBLE_ROW = true;

  uint8_t* voutp0;
  uint8_t* voutp1;
  const uint8_t* vinp0;
  const uint8_t* vinp1;
  const Vect1024 pad;
  const int tail;       // lanes of the row in its last, partial vector
  const int last_lane;  // lane of the row's last sample in that vector
  const int outwid;

  row_exec_shrink_methods_2row(const HScalerDesc& desc, const uint8_t* inp0, const uint8_t* inp1,
                               uint8_t* outp0, uint8_t* outp1)
      : voutp0(outp0),
        voutp1(outp1),
        vinp0(inp0),
        vinp1(inp1),
        pad(vsplat(desc.edge_pad)),
        tail(desc.dims.inwid % NVEC),
        last_lane((desc.dims.inwid - 1) % NVEC),
        outwid(desc.dims.outwid) {
    const bool extend = desc.options & opts_EXTEND;
    this->fil0.begin(extend ? vsplat(inp0[0]) : pad);
    this->fil1.begin(extend ? vsplat(inp1[0]) : pad);
  }

  ZEB_INLINE Vect1024 partial(const uint8_t* p, bool rep) const {
    const Vect1024 v = vload(p);
    return vselect_below(v, rep ? vsplat_lane(v, last_lane) : pad, tail);
  }

  ZEB_INLINE void shift(action_select code) {
    auto& f0 = this->fil0;
    auto& f1 = this->fil1;
    switch (code) {
      case PRE_shift:
        f0.shift_in(vload(vinp0));
        f1.shift_in(vload(vinp1));
        vinp0 += NVEC;
        vinp1 += NVEC;
        break;
      case PRE_shift_partial:
      case PRE_shift_partial_rep:
        f0.shift_in(partial(vinp0, code == PRE_shift_partial_rep));
        f1.shift_in(partial(vinp1, code == PRE_shift_partial_rep));
        break;
      case PRE_shift_0:
        f0.shift_in(pad);
        f1.shift_in(pad);
        break;
      case PRE_shift_0_rep:
        f0.shift_in(vsplat_lane(f0.inV0, NVEC - 1));
        f1.shift_in(vsplat_lane(f1.inV0, NVEC - 1));
        break;
      default: break;
    }
  }

  ZEB_INLINE void store() {
    vstore(voutp0, this->fil0.Vstore);
    vstore(voutp1, this->fil1.Vstore);
    voutp0 += NVEC;
    voutp1 += NVEC;
  }

  ZEB_INLINE void final_store() {
    const int n = outwid % NVEC;
    if (n == 0) {
      store();
    } else {
      vstore_first(voutp0, this->fil0.Vstore, n);
      vstore_first(voutp1, this->fil1.Vstore, n);
    }
  }
};

// One row of two byte-interleaved channels: fil0 is channel 0 (even bytes),
// fil1 channel 1; each shift reads 256 bytes.
template <bool Kis5, bool Pairs>
struct row_exec_shrink_methods_xinter2 : row_exec_shrink_methods_noptrs_x2<Kis5, Pairs> {
  static constexpr int NVEC = zeb_scaler::NVEC;
  static constexpr bool K_is_5 = Kis5;
  static constexpr bool DOUBLE_ROW = false;

  uint8_t* voutp;
  const uint8_t* vinp;
  const Vect1024 pad;
  const int tail;          // samples per channel in the last, partial block
  const bool read_second;  // the partial block reaches into its second vector
  const int outwid;

  row_exec_shrink_methods_xinter2(const HScalerDesc& desc, const uint8_t* inp, uint8_t* outp)
      : voutp(outp),
        vinp(inp),
        pad(vsplat(desc.edge_pad)),
        tail((desc.dims.inwid % (2 * NVEC)) / 2),
        read_second(desc.dims.inwid % (2 * NVEC) > NVEC),
        outwid(desc.dims.outwid) {
    const bool extend = desc.options & opts_EXTEND;
    this->fil0.begin(extend ? vsplat(inp[0]) : pad);
    this->fil1.begin(extend ? vsplat(inp[1]) : pad);
  }

  ZEB_INLINE void shift_pair(Vect1024 v0, Vect1024 v1) {
    Vect1024 c0;
    Vect1024 c1;
    vdeal<1>(v0, v1, c0, c1);
    this->fil0.shift_in(c0);
    this->fil1.shift_in(c1);
  }

  ZEB_INLINE void shift_partial(bool rep) {
    const Vect1024 v0 = vload(vinp);
    const Vect1024 v1 = read_second ? vload(vinp + NVEC) : v0;
    Vect1024 c0;
    Vect1024 c1;
    vdeal<1>(v0, v1, c0, c1);
    this->fil0.shift_in(vselect_below(c0, rep ? vsplat_lane(c0, tail - 1) : pad, tail));
    this->fil1.shift_in(vselect_below(c1, rep ? vsplat_lane(c1, tail - 1) : pad, tail));
  }

  ZEB_INLINE void shift(action_select code) {
    switch (code) {
      case PRE_shift:
        shift_pair(vload(vinp), vload(vinp + NVEC));
        vinp += 2 * NVEC;
        break;
      case PRE_shift_partial:
      case PRE_shift_partial_rep: shift_partial(code == PRE_shift_partial_rep); break;
      case PRE_shift_0:
        this->fil0.shift_in(pad);
        this->fil1.shift_in(pad);
        break;
      case PRE_shift_0_rep:
        this->fil0.shift_in(vsplat_lane(this->fil0.inV0, NVEC - 1));
        this->fil1.shift_in(vsplat_lane(this->fil1.inV0, NVEC - 1));
        break;
      default: break;
    }
  }

  ZEB_INLINE void store() {
    Vect1024 lo;
    Vect1024 hi;
    vinterleave(this->fil0.Vstore, this->fil1.Vstore, lo, hi);
    vstore(voutp, lo);
    vstore(voutp + NVEC, hi);
    voutp += 2 * NVEC;
  }

  ZEB_INLINE void final_store() {
    const int n = outwid % (2 * NVEC);
    if (n == 0) {
      store();
      return;
    }
    Vect1024 lo;
    Vect1024 hi;
    vinterleave(this->fil0.Vstore, this->fil1.Vstore, lo, hi);
    if (n < NVEC) {
      vstore_first(voutp, lo, n);
    } else {
      vstore(voutp, lo);
      vstore_first(voutp + NVEC, hi, n - NVEC);
    }
  }
};

namespace {

// Runs one code; true after the final store.
template <class M>
ZEB_INLINE bool run_shrink_code(M& m, action_select code, const ActionDesc& a, const uint8_t*& vp) {
  if (is_shift_code(code)) {
    m.shift(code);
    return false;
  }
  if (code >= PROC_k3 && code <= PROC_store_sh_k4_pop) {
    const int rel = code - PROC_k3;
    const bool pop = rel & delta_add_pop;
    if (rel >= 2 * delta_add_store) {
      // Five-tap programs never store and pop in one operation.
      if (M::K_is_5 && pop) return false;
      m.store();
    }
    if (rel >= delta_add_store) m.shift(PRE_shift);
    if constexpr (M::K_is_5)
      m.template proc<5>(a, vp, pop);
    else if (rel & delta_k3to4)
      m.template proc<4>(a, vp, pop);
    else
      m.template proc<3>(a, vp, pop);
    return false;
  }
  if (code == STORE) m.store();
  if (code == FINAL_store) {
    m.final_store();
    return true;
  }
  return false;
}

template <class M>
void run_shrink_program(const HScalerDesc& desc, M& m) {
  const uint8_t* vp = reinterpret_cast<const uint8_t*>(&desc) + desc.vparm_offset;
  for (const ActionDesc* a = desc.actions;; ++a) {
    if (run_shrink_code(m, a->action, *a, vp)) return;
    if (is_shift_code(a->action) && run_shrink_code(m, a->action2, *a, vp)) return;
  }
}

}  // namespace

template <class FILMETHODS>
const action_select* row_exec_shrink(const HScalerDesc* descp, const uint8_t* inp0,
                                     const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1) {
  if (!inp0) return nullptr;
  if constexpr (FILMETHODS::DOUBLE_ROW) {
    FILMETHODS m(*descp, inp0, inp1, outp0, outp1);
    run_shrink_program(*descp, m);
  } else {
    FILMETHODS m0(*descp, inp0, outp0);
    run_shrink_program(*descp, m0);
    if (outp1 != outp0) {
      FILMETHODS m1(*descp, inp1, outp1);
      run_shrink_program(*descp, m1);
    }
  }
  return nullptr;
}

template const action_select* row_exec_shrink<row_exec_shrink_methods_2row<false>>(
    const HScalerDesc*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec_shrink<row_exec_shrink_methods_2row<true>>(
    const HScalerDesc*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec_shrink<row_exec_shrink_methods_2row<false, true>>(
    const HScalerDesc*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec_shrink<row_exec_shrink_methods_xinter2<false>>(
    const HScalerDesc*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec_shrink<row_exec_shrink_methods_xinter2<false, true>>(
    const HScalerDesc*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec_shrink<row_exec_shrink_methods_xinter2<true>>(
    const HScalerDesc*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*);

LUMORA_KERNELS_END
}  // namespace zeb_scaler
