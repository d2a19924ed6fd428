#pragma once

// Power-of-two horizontal pre-shrink: the streaming reader that turns 2^P
// input vectors into one pre-shrunk vector, and the row function built on
// it. The vertical shrink's accumulators read their rows through the same
// engine.

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"
#include "utils/vector/preshrink_pieces.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

template <int P, int MODE>
class prescale_engine;

// No pre-shrink: the input vectors themselves.
template <>
class prescale_engine<0, 0> {
 public:
  ZEB_INLINE void init(const preshrink_parms&, const uint8_t* vinp) {
    m_vinp = reinterpret_cast<const Vect1024*>(__builtin_assume_aligned(vinp, NVEC));
  }
  ZEB_INLINE Vect1024 read() { return *m_vinp++; }
  ZEB_INLINE bool any_final(const preshrink_parms&) const { return false; }

 private:
  const Vect1024* m_vinp = nullptr;
};

// The [1 2 1]/4 stage over a sequence z and the pair averages that form z.
// E is the element size in bytes: 1, or 2 for two interleaved channels.
template <int P, int E>
struct preshrink_filter {
  static constexpr int NIN = 1 << P;

  // Pair averages of elements 2j and 2j + 1 of a || b.
  template <bool ROUND>
  static ZEB_INLINE Vect1024 pair_avg(Vect1024 a, Vect1024 b) {
    Vect1024 even;
    Vect1024 odd;
    vdeal<E>(a, b, even, odd);
    return ROUND ? vavg_round(even, odd) : vavg_floor(even, odd);
  }

  // Input vector i of a block at any address.
  static ZEB_INLINE Vect1024 in(const uint8_t* blk, int i) {
    return vload_unaligned(blk + NVEC * i);
  }

  // One operation on a block of NIN input vectors (any address); vL carries
  // the last element of the previous operation's odd elements (the left
  // neighbour).
  static ZEB_INLINE Vect1024 run(const uint8_t* blk, Vect1024& vL) {
    Vect1024 z0;
    Vect1024 z1;
    if constexpr (P == 1) {
      z0 = in(blk, 0);
      z1 = in(blk, 1);
    } else if constexpr (P == 2) {
      z0 = pair_avg<false>(in(blk, 0), in(blk, 1));
      z1 = pair_avg<false>(in(blk, 2), in(blk, 3));
    } else {
      z0 = pair_avg<false>(pair_avg<true>(in(blk, 0), in(blk, 1)),
                           pair_avg<true>(in(blk, 2), in(blk, 3)));
      z1 = pair_avg<false>(pair_avg<true>(in(blk, 4), in(blk, 5)),
                           pair_avg<true>(in(blk, 6), in(blk, 7)));
    }
    Vect1024 e;
    Vect1024 o;
    vdeal<E>(z0, z1, e, o);
    const Vect1024 o_left = valign_c<E>(vL, o);
    vL = o;
    // (o_left + 2 e + o + 2) >> 2, exactly, in bytes.
    return vavg_round(e, vavg_floor(o_left, o));
  }

  // The final partial operation: the first `extra` bytes of the block belong
  // to the row; vectors past the one holding its last byte are never read.
  static ZEB_INLINE Vect1024 run_last(const preshrink_parms& ctx, Vect1024& vL, const uint8_t* vinp,
                                      int extra) {
    Vect1024 blk[NIN];
    last_block(ctx, vinp, extra, blk);
    return run(reinterpret_cast<const uint8_t*>(blk), vL);
  }

  // The block of the final partial operation, completed past the row's end
  // by the right-edge rule.
  static ZEB_INLINE void last_block(const preshrink_parms& ctx, const uint8_t* vinp, int extra,
                                    Vect1024* blk) {
    const int nend = (extra - 1) / NVEC;
    for (int i = 0; i <= nend; ++i) blk[i] = in(vinp, i);
    if (ctx.extend_flag_R != 0) {
      const Vect1024 fill =
          ctx.extend_flag_R == 1 ? vsplat(ctx.pad_val) : replicate_in_group(blk[nend], ctx);
      blk[nend] = vselect_below(blk[nend], fill, extra - NVEC * nend);
    }
    for (int i = nend + 1; i < NIN; ++i) blk[i] = blk[nend];
  }

  // Every lane takes the last valid element of its group of 2^P elements.
  static ZEB_INLINE Vect1024 replicate_in_group(Vect1024 v, const preshrink_parms& ctx) {
    if constexpr (P == 1) {
      return valign_c<E>(v, v);
    } else {
      // The group's last valid element, j, from the selector word.
      const int j = static_cast<int>((ctx.xdelt & 0xFF) ^ (P == 2 ? 0u : 4u));
      constexpr int GROUP_BYTES = E << P;
      Vect1024 sel;
      for (int i = 0; i < NVEC; ++i)
        sel[i] = static_cast<uint8_t>((i & 15 & ~(GROUP_BYTES - 1)) + E * j + (i & (E - 1)));
      return vshuffle_in16(v, sel);
    }
  }
};

template <int P>
Vect1024 do_read_last(const preshrink_parms& ctx, Vect1024& vL, const uint8_t* vinp, int extra);

// 2^P : 1 with P = 1, 2 or 3, over a row at any address.
template <int P>
class prescale_engine<P, 0> {
  static_assert(P >= 1 && P <= 3);

 public:
  ZEB_INLINE void init(const preshrink_parms& ctx, const uint8_t* vinp) {
    m_vinp = vinp;
    m_dealn = ctx.dealn;
    if (!ctx.extend_flag)
      m_vL = vsplat(ctx.pad_val);
    else if (m_dealn == -2)
      m_vL = vsplat16(static_cast<uint16_t>(vinp[0] | vinp[1] << 8));
    else
      m_vL = vsplat(vinp[0]);
  }

  ZEB_INLINE Vect1024 read() {
    const uint8_t* blk = m_vinp;
    m_vinp += NVEC << P;
    return m_dealn == -2 ? preshrink_filter<P, 2>::run(blk, m_vL)
                         : preshrink_filter<P, 1>::run(blk, m_vL);
  }

  ZEB_INLINE bool any_final(const preshrink_parms& ctx) const { return ctx.final_extra != 0; }

  ZEB_INLINE Vect1024 read_last(const preshrink_parms& ctx) {
    if constexpr (P == 1) {
      return m_dealn == -2 ? preshrink_filter<1, 2>::run_last(ctx, m_vL, m_vinp, ctx.final_extra)
                           : preshrink_filter<1, 1>::run_last(ctx, m_vL, m_vinp, ctx.final_extra);
    } else {
      return do_read_last<P>(ctx, m_vL, m_vinp, ctx.final_extra);
    }
  }

 private:
  const uint8_t* m_vinp = nullptr;
  Vect1024 m_vL;
  int m_dealn = -1;
};

// A row through prescale_pieces, in order: out(j, c, lo, hi) receives bytes
// c .. c + 31 of pre-shrunk vector j as the 16-bit lanes of
// prescale_pieces::read. The final partial operation runs on its completed
// block, so the input is read exactly as far as prescale_engine reads it.
template <int P, int E, class Out>
ZEB_INLINE void prescale_row_pieces(const preshrink_parms& ctx, const uint8_t* inp, Out&& out) {
  const uint8_t pad[2] = {ctx.pad_val, ctx.pad_val};
  prescale_pieces<P, E> pse;
  pse.init(ctx.extend_flag ? inp : pad);
  auto piece = [&](int j, int c, const uint8_t* p) {
    piece_sums lo;
    piece_sums hi;
    pse.read(p, lo, hi);
    out(j, c, lo, hi);
  };
  int j = 0;
  for (; j < ctx.full_vec_ops; ++j)
    for (int c = 0; c < NVEC; c += 32) piece(j, c, inp + ((ptrdiff_t{NVEC} * j + c) << P));
  if (ctx.final_extra != 0) {
    Vect1024 blk[1 << P];
    preshrink_filter<P, E>::last_block(ctx, inp + (ptrdiff_t{NVEC} * j << P), ctx.final_extra, blk);
    const auto* b = reinterpret_cast<const uint8_t*>(blk);
    for (int c = 0; c < NVEC; c += 32) piece(j, c, b + (c << P));
  }
}

// Pre-shrinks one row into outp and returns outp; P = 0 returns inp.
template <int P>
const uint8_t* hprescale_func(const preshrink_parms& ctx, const uint8_t* inp, uint8_t* outp) {
  if constexpr (P == 0) {
    return inp;
  } else {
    if constexpr (PIECE_PRESHRINK) {
      const auto store = [outp](int j, int c, piece_sums lo, piece_sums hi) {
        prescale_pieces<P>::store_in_order(outp + ptrdiff_t{NVEC} * j + c, lo, hi);
      };
      if (ctx.dealn != -2) {
        prescale_row_pieces<P, 1>(ctx, inp, store);
        return outp;
      }
      if constexpr (P == 1) {
        prescale_row_pieces<P, 2>(ctx, inp, store);
        return outp;
      }
    }
    prescale_engine<P, 0> pse;
    pse.init(ctx, inp);
    int i = 0;
    for (; i < ctx.full_vec_ops; ++i) vstore(outp + NVEC * i, pse.read());
    if (pse.any_final(ctx)) vstore(outp + NVEC * i, pse.read_last(ctx));
    return outp;
  }
}

extern const hprescaler_funcp psptrs[4];

LUMORA_KERNELS_END

void configPrescaler(HScalerDesc& descp, int options, int pslog2, int inwid);
// For rows that arrive already pre-shrunk (by descp.hprescaler_fp with
// descp.ps_parms, which stay for the caller): the descriptor then takes rows
// at the pre-shrunk width only, with the bytes it gave for the full rows.
void detachPrescaler(HScalerDesc& descp);

}  // namespace zeb_scaler
