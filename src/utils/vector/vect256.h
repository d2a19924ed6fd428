#pragma once

// 32-byte pieces of the scaler's filters: a row byte times a weight byte,
// pairs of taps summed in 16-bit lanes (the zoom), and the alignments and
// roundings of the shrink, in pieces of one AVX2 register.

#include <cstdint>
#include <cstring>

#include "utils/vector/isa.h"
#include "utils/vector/types.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

// ---- 32-byte chunks for the zoom filters ----
// A row byte times a signed weight byte, pairs of taps summed in 16-bit
// lanes, in 32-byte chunks (one AVX2 register). The 32 positions of a chunk
// are split as the byte interleave splits them: `lo` holds positions 0-7 and
// 16-23, `hi` positions 8-15 and 24-31, either as byte pairs (two taps, or two
// weights) or as 16-bit values. Without AVX2 the same operations are loops.

struct VectPairs {
  Vect256 lo;
  Vect256 hi;
};

ZEB_INLINE Vect256 vchunk_load(const uint8_t* p) {
  return *reinterpret_cast<const Vect256*>(__builtin_assume_aligned(p, 32));
}
ZEB_INLINE void vchunk_store(uint8_t* p, Vect256 v) {
  *reinterpret_cast<Vect256*>(__builtin_assume_aligned(p, 32)) = v;
}

// A piece as its two 16-byte halves, and back. Without 32-byte registers the
// compiler turns a shuffle of a whole piece into one move per byte, so the
// forms of the shuffles there work half by half.
struct PieceLanes {
  Vect128 lo, hi;
};
ZEB_INLINE PieceLanes lanes_of(Vect256 v) {
  PieceLanes l;
  __builtin_memcpy(&l, &v, sizeof l);
  return l;
}
// Half by half: a copy of the whole pair would go through the stack.
ZEB_INLINE Vect256 piece_of(PieceLanes l) {
  Vect256 v;
  __builtin_memcpy(&v, &l.lo, sizeof l.lo);
  __builtin_memcpy(reinterpret_cast<uint8_t*>(&v) + sizeof l.lo, &l.hi, sizeof l.hi);
  return v;
}

#if defined(LUMORA_NEON)
ZEB_INLINE uint16x8_t u16(uint8x16_t v) { return vreinterpretq_u16_u8(v); }
ZEB_INLINE int16x8_t s16(uint8x16_t v) { return vreinterpretq_s16_u8(v); }
ZEB_INLINE uint8x16_t u8(int16x8_t v) { return vreinterpretq_u8_s16(v); }
ZEB_INLINE uint8x16_t u8(uint16x8_t v) { return vreinterpretq_u8_u16(v); }
#endif

// 16 bytes from lo into the low half, 16 bytes from hi into the high half
// (any addresses).
ZEB_INLINE Vect256 vchunk_load_halves(const uint8_t* lo, const uint8_t* hi) {
#if defined(__AVX2__)
  return reinterpret_cast<Vect256>(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(hi),
                                                       reinterpret_cast<const __m128i*>(lo)));
#elif defined(LUMORA_NEON)
  return piece_of({vld1q_u8(lo), vld1q_u8(hi)});
#else
  Vect256 v;
  std::memcpy(&v, lo, 16);
  std::memcpy(reinterpret_cast<uint8_t*>(&v) + 16, hi, 16);
  return v;
#endif
}

// Within each 16-byte half: out[i] = src[idx[i] & 15], or 0 where idx[i] has
// its top bit set.
ZEB_INLINE Vect256 vshuffle_halves(Vect256 src, Vect256 idx) {
#if defined(__AVX2__)
  return reinterpret_cast<Vect256>(
      _mm256_shuffle_epi8(reinterpret_cast<__m256i>(src), reinterpret_cast<__m256i>(idx)));
#elif defined(LUMORA_NEON)
  // The table lookup gives 0 for any index from 16 on: bits 4 to 6 cleared,
  // so that only the top bit zeroes a lane.
  const PieceLanes s = lanes_of(src), i = lanes_of(idx);
  const uint8x16_t keep = vdupq_n_u8(0x8F);
  return piece_of({vqtbl1q_u8(s.lo, vandq_u8(i.lo, keep)), vqtbl1q_u8(s.hi, vandq_u8(i.hi, keep))});
#else
  Vect256 out;
  for (int i = 0; i < 32; ++i) out[i] = (idx[i] & 0x80) ? 0 : src[(i & 16) + (idx[i] & 15)];
  return out;
#endif
}

// (v0[i], v1[i]) per position i.
ZEB_INLINE VectPairs vinterleave_pairs(Vect256 v0, Vect256 v1) {
#if defined(__AVX2__)
  const auto a = reinterpret_cast<__m256i>(v0);
  const auto b = reinterpret_cast<__m256i>(v1);
  return {reinterpret_cast<Vect256>(_mm256_unpacklo_epi8(a, b)),
          reinterpret_cast<Vect256>(_mm256_unpackhi_epi8(a, b))};
#elif defined(LUMORA_NEON)
  const PieceLanes a = lanes_of(v0), b = lanes_of(v1);
  return {piece_of({vzip1q_u8(a.lo, b.lo), vzip1q_u8(a.hi, b.hi)}),
          piece_of({vzip2q_u8(a.lo, b.lo), vzip2q_u8(a.hi, b.hi)})};
#else
  VectPairs p;
  for (int h = 0; h < 32; h += 16)
    for (int i = 0; i < 8; ++i) {
      p.lo[h + 2 * i] = v0[h + i];
      p.lo[h + 2 * i + 1] = v1[h + i];
      p.hi[h + 2 * i] = v0[h + 8 + i];
      p.hi[h + 2 * i + 1] = v1[h + 8 + i];
    }
  return p;
#endif
}

// The same weight pair (low byte w0, high byte w1) at every position.
ZEB_INLINE VectPairs vsplat_pair_weights(uint16_t w01) {
  const auto w = reinterpret_cast<Vect256>(VectH256{} + w01);
  return {w, w};
}

namespace detail {

#if !defined(__AVX2__) && !defined(LUMORA_NEON)
ZEB_INLINE int16_t sat16(int v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
ZEB_INLINE uint8_t satu8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
#endif

// Unsigned bytes of a times signed bytes of w, adjacent products summed,
// saturated to 16 bits.
ZEB_INLINE Vect256 maddubs(Vect256 a, Vect256 w) {
#if defined(__AVX2__)
  return reinterpret_cast<Vect256>(
      _mm256_maddubs_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(w)));
#elif defined(LUMORA_NEON)
  // Even and odd bytes in 16-bit lanes (the weights sign-extended); each
  // product fits in 16 bits, only their sum saturates.
  auto half = [](uint8x16_t x, uint8x16_t y) {
    const int16x8_t xe = s16(vandq_u8(x, vreinterpretq_u8_u16(vdupq_n_u16(0xFF))));
    const int16x8_t xo = s16(u8(vshrq_n_u16(u16(x), 8)));
    const int16x8_t ye = vshrq_n_s16(vshlq_n_s16(s16(y), 8), 8);
    const int16x8_t yo = vshrq_n_s16(s16(y), 8);
    return u8(vqaddq_s16(vmulq_s16(xe, ye), vmulq_s16(xo, yo)));
  };
  const PieceLanes x = lanes_of(a), y = lanes_of(w);
  return piece_of({half(x.lo, y.lo), half(x.hi, y.hi)});
#else
  VectSH256 r;
  for (int k = 0; k < 16; ++k)
    r[k] = sat16(a[2 * k] * static_cast<int8_t>(w[2 * k]) +
                 a[2 * k + 1] * static_cast<int8_t>(w[2 * k + 1]));
  return reinterpret_cast<Vect256>(r);
#endif
}

// Signed 16-bit sum, saturated.
ZEB_INLINE VectSH256 adds16(VectSH256 a, VectSH256 b) {
#if defined(__AVX2__)
  return reinterpret_cast<VectSH256>(
      _mm256_adds_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
#elif defined(LUMORA_NEON)
  const PieceLanes x = lanes_of(reinterpret_cast<Vect256>(a)),
                   y = lanes_of(reinterpret_cast<Vect256>(b));
  return reinterpret_cast<VectSH256>(
      piece_of({u8(vqaddq_s16(s16(x.lo), s16(y.lo))), u8(vqaddq_s16(s16(x.hi), s16(y.hi)))}));
#else
  VectSH256 r;
  for (int k = 0; k < 16; ++k) r[k] = sat16(a[k] + b[k]);
  return r;
#endif
}

// Signed 16-bit values to bytes saturated to 0..255, back in position order.
ZEB_INLINE Vect256 packus16(VectSH256 lo, VectSH256 hi) {
#if defined(__AVX2__)
  return reinterpret_cast<Vect256>(
      _mm256_packus_epi16(reinterpret_cast<__m256i>(lo), reinterpret_cast<__m256i>(hi)));
#elif defined(LUMORA_NEON)
  // Per 16-byte half, as the AVX2 pack orders its 128-bit lanes.
  const PieceLanes l = lanes_of(reinterpret_cast<Vect256>(lo)),
                   h = lanes_of(reinterpret_cast<Vect256>(hi));
  return piece_of({vqmovun_high_s16(vqmovun_s16(s16(l.lo)), s16(h.lo)),
                   vqmovun_high_s16(vqmovun_s16(s16(l.hi)), s16(h.hi))});
#else
  Vect256 r;
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 8; ++i) {
      r[16 * h + i] = satu8(lo[8 * h + i]);
      r[16 * h + 8 + i] = satu8(hi[8 * h + i]);
    }
  return r;
#endif
}

}  // namespace detail

// tap0 * w0 + tap1 * w1 per position. Each sum must fit in 16 bits signed,
// which holds when one weight of the pair is at most 0 and the other at most
// 128 in magnitude, or both lie in 0..64.
ZEB_INLINE VectPairs do_pairs_mpy(VectPairs taps, VectPairs w) {
  return {detail::maddubs(taps.lo, w.lo), detail::maddubs(taps.hi, w.hi)};
}

// Sums modulo 2^16.
ZEB_INLINE VectPairs vadd16(VectPairs a, VectPairs b) {
  auto add = [](Vect256 x, Vect256 y) {
    return reinterpret_cast<Vect256>(reinterpret_cast<VectH256>(x) + reinterpret_cast<VectH256>(y));
  };
  return {add(a.lo, b.lo), add(a.hi, b.hi)};
}

ZEB_INLINE VectPairs do_paired_mpy(Vect256 v0, Vect256 v1, VectPairs w) {
  return do_pairs_mpy(vinterleave_pairs(v0, v1), w);
}

ZEB_INLINE VectPairs do_paired_mpyacc(VectPairs acc, Vect256 v0, Vect256 v1, VectPairs w) {
  return vadd16(acc, do_paired_mpy(v0, v1, w));
}

// (s + 32) >> 6 per 16-bit sum in 0..16320.
ZEB_INLINE VectSH256 round_shift6_16(Vect256 v) {
#if defined(__AVX2__)
  // The rounding high multiply by 2^9 is ((s >> 5) + 1) >> 1, the same
  // value in one instruction instead of two.
  return reinterpret_cast<VectSH256>(
      _mm256_mulhrs_epi16(reinterpret_cast<__m256i>(v), _mm256_set1_epi16(1 << 9)));
#else
  return reinterpret_cast<VectSH256>((reinterpret_cast<VectH256>(v) + 32) >> 6);
#endif
}

// (s + 32) >> 6 as bytes, for sums in 0..16320.
ZEB_INLINE Vect256 round_shift6(VectPairs s) {
#if defined(LUMORA_NEON)
  // The rounding shift and the narrowing are one instruction.
  const PieceLanes l = lanes_of(s.lo), h = lanes_of(s.hi);
  return piece_of({vqrshrun_high_n_s16(vqrshrun_n_s16(s16(l.lo), 6), s16(h.lo), 6),
                   vqrshrun_high_n_s16(vqrshrun_n_s16(s16(l.hi), 6), s16(h.hi), 6)});
#else
  return detail::packus16(round_shift6_16(s.lo), round_shift6_16(s.hi));
#endif
}

// From s = -T modulo 2^16, with -16 * 255 <= T <= 144 * 255: clamp((T + 64) >> 7,
// 0, 255). -16384 - s is T - 16384, which fits in 16 bits; adding 16384 back
// saturates the few sums above 32767, which round to 255 either way.
ZEB_INLINE Vect256 negate_round_sat(VectPairs s) {
  auto one = [](Vect256 v) {
    const VectH256 t_low = static_cast<uint16_t>(0xC000) - reinterpret_cast<VectH256>(v);
    const VectSH256 t = detail::adds16(reinterpret_cast<VectSH256>(t_low), VectSH256{} + 16384);
    return detail::adds16(t, VectSH256{} + 64) >> 7;
  };
  return detail::packus16(one(s.lo), one(s.hi));
}

// ---- 32-byte chunks for the shrink filters ----

// Bytes 32 - E .. 63 - E of before || cur, 0 < E < 16: cur moved up by E
// lanes, the E lanes below filled from the top of before.
template <int E>
ZEB_INLINE Vect256 vchunk_align_c(Vect256 before, Vect256 cur) {
  static_assert(E > 0 && E < 16);
#ifdef __AVX2__
  const auto b = reinterpret_cast<__m256i>(before);
  const auto c = reinterpret_cast<__m256i>(cur);
  return reinterpret_cast<Vect256>(
      _mm256_alignr_epi8(c, _mm256_permute2x128_si256(b, c, 0x21), 16 - E));
#elif defined(LUMORA_NEON)
  const PieceLanes b = lanes_of(before), c = lanes_of(cur);
  return piece_of({vextq_u8(b.hi, c.lo, 16 - E), vextq_u8(c.lo, c.hi, 16 - E)});
#else
  alignas(32) uint8_t seq[64];
  std::memcpy(seq, &before, 32);
  std::memcpy(seq + 32, &cur, 32);
  Vect256 v;
  std::memcpy(&v, seq + 32 - E, 32);
  return v;
#endif
}

// (s + 64) >> 7 saturated to 255, in 16-bit lanes (modulo 2^16 like the sums).
ZEB_INLINE VectH256 vchunk_round_shift7(VectH256 s) {
  const VectH256 r = (s + 64) >> 7;
  const VectH256 top = VectH256{} + 255;
  return r > top ? top : r;
}

// The 16-bit lanes of a, then those of b, as bytes in order, each value
// above 255 saturated to 255 (values below 32768).
ZEB_INLINE Vect256 vchunk_pack_sat_in_order(VectH256 a, VectH256 b) {
#if defined(__AVX2__)
  // packus works per 128-bit lane; the permute restores the quarters' order.
  return reinterpret_cast<Vect256>(_mm256_permute4x64_epi64(
      _mm256_packus_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)), 0xD8));
#elif defined(LUMORA_NEON)
  const PieceLanes x = lanes_of(reinterpret_cast<Vect256>(a));
  const PieceLanes y = lanes_of(reinterpret_cast<Vect256>(b));
  return piece_of({vqmovn_high_u16(vqmovn_u16(u16(x.lo)), u16(x.hi)),
                   vqmovn_high_u16(vqmovn_u16(u16(y.lo)), u16(y.hi))});
#else
  const VectH256 top = VectH256{} + 255;
  a = a > top ? top : a;
  b = b > top ? top : b;
  Vect256 r;
  for (int i = 0; i < 16; ++i) {
    r[i] = static_cast<uint8_t>(a[i]);
    r[16 + i] = static_cast<uint8_t>(b[i]);
  }
  return r;
#endif
}

// x[2i] w[2i] + x[2i+1] w[2i+1] in 16-bit lane i, modulo 2^16, for any
// weights.
ZEB_INLINE VectH256 pair_sum_wrapping(Vect256 x, Vect256 w) {
#if defined(LUMORA_NEON)
  // Widening products of the 16 bytes of each half, adjacent ones summed.
  auto half = [](uint8x16_t a, uint8x16_t b) {
    return u8(vpaddq_u16(vmull_u8(vget_low_u8(a), vget_low_u8(b)), vmull_high_u8(a, b)));
  };
  const PieceLanes a = lanes_of(x), b = lanes_of(w);
  return reinterpret_cast<VectH256>(piece_of({half(a.lo, b.lo), half(a.hi, b.hi)}));
#else
  const auto x16 = reinterpret_cast<VectH256>(x);
  const auto w16 = reinterpret_cast<VectH256>(w);
  return (x16 & 0xFF) * (w16 & 0xFF) + (x16 >> 8) * (w16 >> 8);
#endif
}

// The same for weights of at most 127 and sums that fit, where AVX2 has it
// as one instruction.
ZEB_INLINE VectH256 pair_madd(Vect256 x, Vect256 w) {
#if defined(__AVX2__)
  return reinterpret_cast<VectH256>(
      _mm256_maddubs_epi16(reinterpret_cast<__m256i>(x), reinterpret_cast<__m256i>(w)));
#else
  return pair_sum_wrapping(x, w);
#endif
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
