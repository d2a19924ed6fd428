#pragma once

// The power-of-two horizontal pre-shrink in registers, for the sets whose
// byte shuffles make it pay (PIECE_PRESHRINK): 32 output bytes from
// 32 x 2^P input bytes at a time, as 16-bit lanes (piece_sums).

#include <cstdint>

#include "utils/vector/isa.h"
#include "utils/vector/vect256.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

#if defined(__AVX2__) || defined(LUMORA_NEON)
constexpr bool PIECE_PRESHRINK = true;
#else
constexpr bool PIECE_PRESHRINK = false;
#endif

#if defined(__AVX2__)
// The 2^P : 1 pre-shrink in registers, 32 output bytes from 32 x 2^P input
// bytes at a time, giving the bytes of the scaler's byte form (preshrink_filter<P, E>::run): single
// channel rows (E = 1), and two-channel rows (E = 2) at P = 1. Pair averages
// are pair sums (a multiply-add by ones) rounded or floored in 16-bit lanes;
// the [1 2 1]/4 stage is (o_left + 2 e + o + 2) >> 2 in 16-bit lanes, which
// equals the byte form. Two-channel rows first move each channel's (e, o)
// bytes of an element pair into one 16-bit lane, so that lane k holds output
// byte k and the left neighbour is two lanes back.
template <int P, int E = 1>
class prescale_pieces {
  static_assert(P >= 1 && P <= 3);
  static_assert(E == 1 || (E == 2 && P == 1));

 public:
  static constexpr int in_bytes = 32 << P;

  // left: the E samples (one per channel) that stand left of the row.
  ZEB_INLINE void init(const uint8_t* left) {
    if constexpr (E == 1) {
      m_left = _mm256_set1_epi16(left[0]);
    } else {
      m_left = _mm256_set1_epi32(left[0] | (left[1] << 16));
    }
  }

  // The piece whose input starts at p (any address), as 16-bit lanes:
  // lo holds output bytes 0 .. 15 of the piece, hi bytes 16 .. 31. Pieces
  // must be read in row order.
  ZEB_INLINE void read(const uint8_t* p, __m256i& lo, __m256i& hi) {
    const auto* r = reinterpret_cast<const __m256i*>(p);
    __m256i z0;
    __m256i z1;
    if constexpr (P == 1) {
      z0 = channel_pairs(_mm256_loadu_si256(r));
      z1 = channel_pairs(_mm256_loadu_si256(r + 1));
    } else if constexpr (P == 2) {
      z0 = pair_avg<false>(_mm256_loadu_si256(r), _mm256_loadu_si256(r + 1));
      z1 = pair_avg<false>(_mm256_loadu_si256(r + 2), _mm256_loadu_si256(r + 3));
    } else {
      z0 = two_levels(r);
      z1 = two_levels(r + 4);
    }
    const __m256i o0 = _mm256_srli_epi16(z0, 8);
    const __m256i o1 = _mm256_srli_epi16(z1, 8);
    lo = filter121(z0, o0, m_left);
    hi = filter121(z1, o1, o0);
    m_left = o1;
  }

  // The 32 bytes of 16-bit lanes lo || hi (each at most 511; larger ones
  // become 255), in order.
  static ZEB_INLINE __m256i pack_in_order(__m256i lo, __m256i hi) {
    return in_order(_mm256_packus_epi16(lo, hi));
  }
  static ZEB_INLINE void store_in_order(uint8_t* p, __m256i lo, __m256i hi) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), pack_in_order(lo, hi));
  }

 private:
  // Two channels: lane 2m + c of each 16-byte lane from bytes 4m + c (the
  // even element's) and 4m + 2 + c (the odd element's).
  static ZEB_INLINE __m256i channel_pairs(__m256i z) {
    if constexpr (E == 1) {
      return z;
    } else {
      return _mm256_shuffle_epi8(
          z, _mm256_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15, 0, 2, 1, 3, 4,
                              6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15));
    }
  }

  // packus works per 128-bit lane; this restores the order of its quarters.
  static ZEB_INLINE __m256i in_order(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

  // Averages of adjacent bytes of a || b, with the 8-byte quarters in the
  // order packus leaves them: a0 b0 a1 b1 for halves a0 a1 and b0 b1 of the
  // result.
  template <bool ROUND>
  static ZEB_INLINE __m256i pair_avg_lanes(__m256i a, __m256i b) {
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i sa = _mm256_maddubs_epi16(a, ones);
    __m256i sb = _mm256_maddubs_epi16(b, ones);
    if constexpr (ROUND) {
      sa = _mm256_add_epi16(sa, _mm256_set1_epi16(1));
      sb = _mm256_add_epi16(sb, _mm256_set1_epi16(1));
    }
    return _mm256_packus_epi16(_mm256_srli_epi16(sa, 1), _mm256_srli_epi16(sb, 1));
  }

  // Averages of adjacent bytes of a || b, in order.
  template <bool ROUND>
  static ZEB_INLINE __m256i pair_avg(__m256i a, __m256i b) {
    return in_order(pair_avg_lanes<ROUND>(a, b));
  }

  // Rounded pair averages of four registers, then floored pair averages of
  // those. Pairs never straddle a quarter, so the order is restored once:
  // the second level leaves 4-byte pieces in the order 0 2 4 6 1 3 5 7.
  static ZEB_INLINE __m256i two_levels(const __m256i* r) {
    const __m256i x = pair_avg_lanes<true>(_mm256_loadu_si256(r), _mm256_loadu_si256(r + 1));
    const __m256i y = pair_avg_lanes<true>(_mm256_loadu_si256(r + 2), _mm256_loadu_si256(r + 3));
    return _mm256_permutevar8x32_epi32(pair_avg_lanes<false>(x, y),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  }

  // z holds (e, o) byte pairs, o its odd bytes in 16-bit lanes, prev_o the
  // odd lanes before them (only its top E lanes are used).
  static ZEB_INLINE __m256i filter121(__m256i z, __m256i o, __m256i prev_o) {
    const __m256i two_e_plus_o = _mm256_maddubs_epi16(z, _mm256_set1_epi16(0x0102));
    const __m256i o_left =
        _mm256_alignr_epi8(o, _mm256_permute2x128_si256(prev_o, o, 0x21), 16 - 2 * E);
    const __m256i s =
        _mm256_add_epi16(_mm256_add_epi16(two_e_plus_o, o_left), _mm256_set1_epi16(2));
    return _mm256_srli_epi16(s, 2);
  }

  __m256i m_left;  // 16-bit lanes; the top E hold the previous odd element
};
typedef __m256i piece_sums;
#elif defined(LUMORA_NEON)
// The same pre-shrink with NEON: the de-interleaving loads split the input
// into the samples (or pair averages) that meet in one output, and the
// [1 2 1]/4 stage is a widening sum with a rounding shift,
// (o_left + 2 e + o + 2) >> 2.
template <int P, int E = 1>
class prescale_pieces {
  static_assert(P >= 1 && P <= 3);
  static_assert(E == 1 || (E == 2 && P == 1));

 public:
  static constexpr int in_bytes = 32 << P;

  ZEB_INLINE void init(const uint8_t* left) {
    for (int c = 0; c < E; ++c) m_left[c] = vdupq_n_u8(left[c]);
  }

  // As the AVX2 form: lo holds output bytes 0 .. 15 of the piece, hi bytes
  // 16 .. 31, as 16-bit lanes. Pieces must be read in row order.
  ZEB_INLINE void read(const uint8_t* p, VectH256& lo, VectH256& hi) {
    if constexpr (E == 1) {
      uint8x16_t e[2], o[2];
      for (int h = 0; h < 2; ++h) elements(p + (in_bytes / 2) * h, e[h], o[h]);
      lo = reinterpret_cast<VectH256>(filter121(e[0], o[0], m_left[0]));
      hi = reinterpret_cast<VectH256>(filter121(e[1], o[1], o[0]));
      m_left[0] = o[1];
    } else {
      // Channel c of element m is byte 4m + c (even) or 4m + 2 + c (odd).
      const uint8x16x4_t x = vld4q_u8(p);
      uint16x8_t out[2][2];  // [channel][outputs 0 .. 7, 8 .. 15]
      for (int c = 0; c < E; ++c) {
        const PieceLanes f = lanes_of(filter121(x.val[c], x.val[2 + c], m_left[c]));
        out[c][0] = u16(f.lo);
        out[c][1] = u16(f.hi);
        m_left[c] = x.val[2 + c];
      }
      lo = reinterpret_cast<VectH256>(
          piece_of({u8(vzip1q_u16(out[0][0], out[1][0])), u8(vzip2q_u16(out[0][0], out[1][0]))}));
      hi = reinterpret_cast<VectH256>(
          piece_of({u8(vzip1q_u16(out[0][1], out[1][1])), u8(vzip2q_u16(out[0][1], out[1][1]))}));
    }
  }

  static ZEB_INLINE void store_in_order(uint8_t* p, VectH256 lo, VectH256 hi) {
    const PieceLanes l = lanes_of(reinterpret_cast<Vect256>(lo));
    const PieceLanes h = lanes_of(reinterpret_cast<Vect256>(hi));
    vst1q_u8(p, vqmovn_high_u16(vqmovn_u16(u16(l.lo)), u16(l.hi)));
    vst1q_u8(p + 16, vqmovn_high_u16(vqmovn_u16(u16(h.lo)), u16(h.hi)));
  }

 private:
  // The even (e) and odd (o) pre-shrunk samples of 16 outputs, from the
  // 16 << P input bytes at p.
  static ZEB_INLINE void elements(const uint8_t* p, uint8x16_t& e, uint8x16_t& o) {
    if constexpr (P == 1) {
      const uint8x16x2_t x = vld2q_u8(p);
      e = x.val[0];
      o = x.val[1];
    } else if constexpr (P == 2) {
      const uint8x16x4_t x = vld4q_u8(p);
      e = vhaddq_u8(x.val[0], x.val[1]);
      o = vhaddq_u8(x.val[2], x.val[3]);
    } else {
      // Rounded pair averages, then floored pair averages of those.
      uint8x16_t z[2];
      for (int h = 0; h < 2; ++h) {
        const uint8x16x4_t x = vld4q_u8(p + 64 * h);
        z[h] = vhaddq_u8(vrhaddq_u8(x.val[0], x.val[1]), vrhaddq_u8(x.val[2], x.val[3]));
      }
      e = vuzp1q_u8(z[0], z[1]);
      o = vuzp2q_u8(z[0], z[1]);
    }
  }

  // (o[i - 1] + 2 e[i] + o[i] + 2) >> 2 for 16 outputs, o[-1] the top lane
  // of prev_o, as 16-bit lanes.
  static ZEB_INLINE Vect256 filter121(uint8x16_t e, uint8x16_t o, uint8x16_t prev_o) {
    const uint8x16_t o_left = vextq_u8(prev_o, o, 15);
    const uint16x8_t lo =
        vaddq_u16(vaddl_u8(vget_low_u8(o_left), vget_low_u8(o)), vshll_n_u8(vget_low_u8(e), 1));
    const uint16x8_t hi = vaddq_u16(vaddl_high_u8(o_left, o), vshll_high_n_u8(e, 1));
    return piece_of({u8(vrshrq_n_u16(lo, 2)), u8(vrshrq_n_u16(hi, 2))});
  }

  uint8x16_t m_left[E];  // the previous odd elements, one register per channel
};
typedef VectH256 piece_sums;
#else
// No register form: the kernels take the whole-vector pre-shrink.
template <int P, int E = 1>
class prescale_pieces;
typedef VectH256 piece_sums;
#endif

LUMORA_KERNELS_END
}  // namespace zeb_scaler
