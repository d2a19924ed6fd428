#pragma once

// The weighted sum of a few whole rows straight to bytes, the one-pass
// output row of the vertical shrink: outp (vecs x 128 bytes) =
// (sum of weight x row + fill_sum + 64) >> 7, the weights adding up to at
// most 128. With AVX2, two rows at a time: their bytes interleaved and
// multiplied by the weight pair with one unsigned-by-signed multiply-add
// (the rows as Pairs: weights up to 127, a lone weight of 128 given as
// 64 + 64 of the same row). With NEON, widening multiply-adds of each row
// (Terms). Otherwise even and odd bytes in 16-bit lanes, one row at a time
// (Terms). All give the same bytes: no sum saturates. before_vector(at) runs
// before the vector at byte at is formed.

#include <cstddef>
#include <cstdint>

#include "utils/vector/isa.h"
#include "utils/vector/vect256.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

#if defined(__AVX2__)

namespace weighted_rows_detail {

constexpr int pieces = NVEC / 32;

// (s >> 7) as bytes in position order; s already holds the +64.
ZEB_INLINE Vect256 shift7_pack(VectPairs s) {
  auto one = [](Vect256 v) {
    return reinterpret_cast<VectSH256>(reinterpret_cast<VectH256>(v) >> 7);
  };
  return detail::packus16(one(s.lo), one(s.hi));
}

// N row pairs (0: p.count of them); a fixed N keeps the whole sum of one
// vector unrolled in registers.
template <int N, class Pairs, class BeforeVector>
void fused_pairs(const Pairs& p, int vecs, Vect256 bias, uint8_t* outp,
                 BeforeVector& before_vector) {
  const int n = N > 0 ? N : p.count;
  Vect256 w[Pairs::max_pairs];
  for (int k = 0; k < n; ++k) w[k] = reinterpret_cast<Vect256>(VectH256{} + p.w01[k]);
  for (int j = 0; j < vecs; ++j) {
    const ptrdiff_t at = ptrdiff_t{NVEC} * j;
    before_vector(at);
    VectPairs s[pieces];
    for (auto& x : s) x = {bias, bias};
    for (int k = 0; k < n; ++k) {
      for (int c = 0; c < pieces; ++c)
        s[c] = do_paired_mpyacc(s[c], vchunk_load(p.first[k] + at + 32 * c),
                                vchunk_load(p.second[k] + at + 32 * c), {w[k], w[k]});
    }
    for (int c = 0; c < pieces; ++c) vchunk_store(outp + at + 32 * c, shift7_pack(s[c]));
  }
}

}  // namespace weighted_rows_detail

template <class Terms, class Pairs, class BeforeVector>
ZEB_INLINE void weighted_rows_to_bytes(const Terms& terms, const Pairs& p, int vecs, uint8_t* outp,
                                       BeforeVector&& before_vector) {
  using weighted_rows_detail::fused_pairs;
  const auto bias =
      reinterpret_cast<Vect256>(VectH256{} + static_cast<uint16_t>(terms.fill_sum + 64));
  switch (p.count) {
    case 1: return fused_pairs<1>(p, vecs, bias, outp, before_vector);
    case 2: return fused_pairs<2>(p, vecs, bias, outp, before_vector);
    case 3: return fused_pairs<3>(p, vecs, bias, outp, before_vector);
    case 4: return fused_pairs<4>(p, vecs, bias, outp, before_vector);
    default: return fused_pairs<0>(p, vecs, bias, outp, before_vector);
  }
}

#elif defined(LUMORA_NEON)

// Widening multiply-adds of each row's bytes (weights up to 128 fit a byte)
// into 16-bit sums in position order, 32 bytes at a time; one rounding
// narrowing per 16 bytes gives the result.
template <class Terms, class Pairs, class BeforeVector>
ZEB_INLINE void weighted_rows_to_bytes(const Terms& terms, const Pairs&, int vecs, uint8_t* outp,
                                       BeforeVector&& before_vector) {
  uint8x16_t wts[Terms::max_rows];
  for (int k = 0; k < terms.count; ++k) wts[k] = vdupq_n_u8(static_cast<uint8_t>(terms.weights[k]));
  const uint16x8_t fill = vdupq_n_u16(static_cast<uint16_t>(terms.fill_sum));
  for (ptrdiff_t at = 0; at < ptrdiff_t{NVEC} * vecs; at += 32) {
    if (at % NVEC == 0) before_vector(at);
    uint16x8_t s[4] = {fill, fill, fill, fill};
    for (int k = 0; k < terms.count; ++k) {
      const uint8x16x2_t x = vld1q_u8_x2(terms.rows[k] + at);
      const uint8x8_t w = vget_low_u8(wts[k]);
      for (int h = 0; h < 2; ++h) {
        s[2 * h] = vmlal_u8(s[2 * h], vget_low_u8(x.val[h]), w);
        s[2 * h + 1] = vmlal_high_u8(s[2 * h + 1], x.val[h], wts[k]);
      }
    }
    for (int h = 0; h < 2; ++h)
      vst1q_u8(outp + at + 16 * h, vqrshrn_high_n_u16(vqrshrn_n_u16(s[2 * h], 7), s[2 * h + 1], 7));
  }
}

#else

// One 32-byte piece at a time, so that its even and odd sums stay in the
// baseline's registers; the weights are splatted once per row.
template <class Terms, class Pairs, class BeforeVector>
ZEB_INLINE void weighted_rows_to_bytes(const Terms& terms, const Pairs&, int vecs, uint8_t* outp,
                                       BeforeVector&& before_vector) {
  VectH256 wts[Terms::max_rows];
  for (int k = 0; k < terms.count; ++k)
    wts[k] = VectH256{} + static_cast<uint16_t>(terms.weights[k]);
  const VectH256 bias = VectH256{} + static_cast<uint16_t>(terms.fill_sum + 64);
  for (ptrdiff_t at = 0; at < ptrdiff_t{NVEC} * vecs; at += 32) {
    if (at % NVEC == 0) before_vector(at);
    VectH256 even = bias;
    VectH256 odd = bias;
    for (int k = 0; k < terms.count; ++k) {
      const auto x = reinterpret_cast<VectH256>(vchunk_load(terms.rows[k] + at));
      even += (x & 0xFF) * wts[k];
      odd += (x >> 8) * wts[k];
    }
    vchunk_store(outp + at, reinterpret_cast<Vect256>((even >> 7) | ((odd >> 7) << 8)));
  }
}

#endif

LUMORA_KERNELS_END
}  // namespace zeb_scaler
