// Executor of the exact 2:1 shrink: output n is the four-tap sum over input
// samples first_tap + 2n .. first_tap + 2n + 3 with one set of weights, so
// the row needs no per-lane weights and no gather. It gives the bytes of the
// program it replaces, edges included.

#include <algorithm>
#include <cstring>

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_hscaler_row_ends.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

namespace {

// Outputs per step, and the input samples they span (their taps, exactly).
constexpr int STEP_OUTS = 32;
constexpr int STEP_SPAN = 2 * STEP_OUTS + 2;

class filter_2to1 {
 public:
  explicit filter_2to1(const hshrink_2to1_t& s) : m_w{s.weights[0], s.weights[1], s.weights[2], s.weights[3]} {
#if defined(__AVX2__)
    // Byte pairs (w0, w1) and (w2, w3) for the unsigned x signed pair sums;
    // every weight is at most 127 and a pair sum at most 255 x 128, so
    // nothing saturates.
    m_w01 = _mm256_set1_epi16(static_cast<int16_t>(m_w[0] | (m_w[1] << 8)));
    m_w23 = _mm256_set1_epi16(static_cast<int16_t>(m_w[2] | (m_w[3] << 8)));
#elif defined(LUMORA_NEON)
    for (int t = 0; t < 4; ++t) m_wv[t] = vdup_n_u8(m_w[t]);
#endif
  }

  // out[i] = sat((p[2i] w0 + p[2i+1] w1 + p[2i+2] w2 + p[2i+3] w3 + 64) >> 7)
  // for i < STEP_OUTS; reads p[0 .. STEP_SPAN - 1].
  ZEB_INLINE void step(const uint8_t* p, uint8_t* out) const {
#if defined(__AVX2__)
    const auto load = [p](int off) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + off));
    };
    const __m256i round = _mm256_set1_epi16(64);
    __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(load(0), m_w01),
                                  _mm256_maddubs_epi16(load(2), m_w23));
    __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(load(32), m_w01),
                                  _mm256_maddubs_epi16(load(34), m_w23));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, round), 7);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, round), 7);
    // The pack interleaves the 128-bit halves; the permute puts them in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
#elif defined(LUMORA_NEON)
    // Even and odd samples from the de-interleaving loads, from p and from
    // p + 2: the four taps of 16 outputs as widening multiply-adds (sums
    // within 255 x 128), then one rounding, saturating narrowing.
    for (int h = 0; h < 2; ++h) {
      const uint8x16x2_t x01 = vld2q_u8(p + 32 * h);
      const uint8x16x2_t x23 = vld2q_u8(p + 32 * h + 2);
      const uint8x16_t taps[4] = {x01.val[0], x01.val[1], x23.val[0], x23.val[1]};
      uint16x8_t lo = vmull_u8(vget_low_u8(taps[0]), m_wv[0]);
      uint16x8_t hi = vmull_high_u8(taps[0], vcombine_u8(m_wv[0], m_wv[0]));
      for (int t = 1; t < 4; ++t) {
        lo = vmlal_u8(lo, vget_low_u8(taps[t]), m_wv[t]);
        hi = vmlal_high_u8(hi, taps[t], vcombine_u8(m_wv[t], m_wv[t]));
      }
      vst1q_u8(out + 16 * h, vqrshrn_high_n_u16(vqrshrn_n_u16(lo, 7), hi, 7));
    }
#else
    for (int i = 0; i < STEP_OUTS; ++i) {
      const uint8_t* x = p + 2 * i;
      const int sum = x[0] * m_w[0] + x[1] * m_w[1] + x[2] * m_w[2] + x[3] * m_w[3];
      out[i] = static_cast<uint8_t>(std::min(255, (sum + 64) >> 7));
    }
#endif
  }

 private:
  uint8_t m_w[4];
#if defined(__AVX2__)
  __m256i m_w01;
  __m256i m_w23;
#elif defined(LUMORA_NEON)
  uint8x8_t m_wv[4];
#endif
};

// One row. Outputs are formed one 128-byte vector at a time and stored only
// after every input sample they use was read: the inputs of later vectors
// lie at or above twice their address less 36, so the row may be scaled in
// place. Steps whose taps leave the row read a padded copy of their span.
void shrink_row_2to1(const HScalerDesc& d, const filter_2to1& f, const uint8_t* in,
                     uint8_t* out) {
  const int inwid = d.dims.inwid;
  const int outwid = d.dims.outwid;
  const int first_tap = d.shrink_2to1.first_tap;
  const row_padding_t pad(d, in);
  alignas(32) uint8_t vout[NVEC];
  uint8_t span[STEP_SPAN];
  for (int v = 0; v < outwid; v += NVEC) {
    const int n_out = std::min(NVEC, outwid - v);
    for (int g = 0; g < n_out; g += STEP_OUTS) {
      const int64_t first = first_tap + 2 * int64_t{v + g};
      const uint8_t* src = span;
      if (first >= 0 && first + STEP_SPAN <= inwid) {
        src = in + first;
      } else {
        pad.copy_span(in, inwid, first, STEP_SPAN, span);
      }
      f.step(src, vout + g);
    }
    // A whole vector as a constant-size copy (four register moves).
    if (n_out == NVEC)
      std::memcpy(out + v, vout, NVEC);
    else
      std::memcpy(out + v, vout, static_cast<size_t>(n_out));
  }
}

}  // namespace

const action_select* row_exec_shrink_2to1(const HScalerDesc* descp, const uint8_t* inp0,
                                          const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1) {
  if (!inp0) return nullptr;
  const filter_2to1 f(descp->shrink_2to1);
  shrink_row_2to1(*descp, f, inp0, outp0);
  if (outp1 != outp0) shrink_row_2to1(*descp, f, inp1, outp1);
  return nullptr;
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
