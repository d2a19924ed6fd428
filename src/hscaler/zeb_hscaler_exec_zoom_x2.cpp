// Executor of the exact 2x bilinear zoom: outputs come in pairs that blend
// the same two neighbouring samples with two fixed phases, so the row needs
// no per-lane selection and no gather. It gives the bytes of the program it
// replaces, edges included.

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
constexpr int STEP_OUTS = 64;
constexpr int STEP_SPAN = STEP_OUTS / 2 + 1;

// Output 2i + e of a step blends p[i] and p[i + 1] with the phase f_e, where
// f_1 = f_0 + 32: weights (64 - f_e, f_e), rounded as the program rounds.
class filter_x2 {
 public:
  explicit filter_x2(int f0) : m_f{f0, f0 + 32} {
#if defined(__AVX2__)
    // Per 32-bit lane the weight pairs of an even and an odd output; every
    // weight is at most 64 and a pair sum at most 255 x 64, so the unsigned x
    // signed pair sums never saturate.
    const auto pair = [](int f) { return static_cast<uint32_t>((64 - f) | (f << 8)); };
    m_w = _mm256_set1_epi32(static_cast<int32_t>(pair(m_f[0]) | (pair(m_f[1]) << 16)));
#elif defined(LUMORA_NEON)
    for (int e = 0; e < 2; ++e) {
      m_left[e] = vdupq_n_u8(static_cast<uint8_t>(64 - m_f[e]));
      m_right[e] = vdupq_n_u8(static_cast<uint8_t>(m_f[e]));
    }
#endif
  }

  // out[i] for i < STEP_OUTS; reads p[0 .. STEP_SPAN - 1].
  ZEB_INLINE void step(const uint8_t* p, uint8_t* out) const {
#if defined(__AVX2__)
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    // Sample pairs (p[i], p[i + 1]): i = 0..7 | 16..23 and 8..15 | 24..31.
    const __m256i lo = _mm256_unpacklo_epi8(a, b);
    const __m256i hi = _mm256_unpackhi_epi8(a, b);
    // Each pair twice, for its even and odd output: outputs 0..7 | 32..39,
    // 8..15 | 40..47, 16..23 | 48..55 and 24..31 | 56..63.
    const __m256i o0 = blend(_mm256_unpacklo_epi16(lo, lo));
    const __m256i o8 = blend(_mm256_unpackhi_epi16(lo, lo));
    const __m256i o16 = blend(_mm256_unpacklo_epi16(hi, hi));
    const __m256i o24 = blend(_mm256_unpackhi_epi16(hi, hi));
    const __m256i first = _mm256_packus_epi16(o0, o8);    // 0..15 | 32..47
    const __m256i second = _mm256_packus_epi16(o16, o24);  // 16..31 | 48..63
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(first, second, 0x31));
#elif defined(LUMORA_NEON)
    // Sixteen samples and their right neighbours give 16 even and 16 odd
    // outputs (widening multiply-adds, every sum within 255 x 64), which the
    // store interleaves.
    for (int h = 0; h < 2; ++h) {
      const uint8x16_t a = vld1q_u8(p + 16 * h);
      const uint8x16_t b = vld1q_u8(p + 16 * h + 1);
      uint8x16x2_t o;
      for (int e = 0; e < 2; ++e) {
        const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(a), vget_low_u8(m_left[e])),
                                       vget_low_u8(b), vget_low_u8(m_right[e]));
        const uint16x8_t hi = vmlal_high_u8(vmull_high_u8(a, m_left[e]), b, m_right[e]);
        o.val[e] = vrshrn_high_n_u16(vrshrn_n_u16(lo, 6), hi, 6);
      }
      vst2q_u8(out + 32 * h, o);
    }
#else
    for (int i = 0; i < STEP_OUTS; ++i) {
      const int f = m_f[i & 1];
      const uint8_t* x = p + i / 2;
      out[i] = static_cast<uint8_t>((x[0] * (64 - f) + x[1] * f + 32) >> 6);
    }
#endif
  }

 private:
#if defined(__AVX2__)
  ZEB_INLINE __m256i blend(__m256i pairs) const {
    const auto sum = reinterpret_cast<Vect256>(_mm256_maddubs_epi16(pairs, m_w));
    return reinterpret_cast<__m256i>(round_shift6_16(sum));
  }
  __m256i m_w;
#elif defined(LUMORA_NEON)
  uint8x16_t m_left[2];   // 64 - f_e
  uint8x16_t m_right[2];  // f_e
#endif
  int m_f[2];
};

// One row. Output j has position first_pos + 32 j; with q = first_pos >> 5
// the outputs j with q + j even start a pair, so step k covers outputs
// -(q & 1) + 64 k onwards and reads from sample (q >> 1) + 32 k. The steps
// whose taps or outputs leave the row (a few at each end) go through a
// padded span and a staging block; the ones between run in a tight loop.
class row_x2 {
 public:
  row_x2(const HScalerDesc& d, const uint8_t* in, uint8_t* out)
      : m_in(in),
        m_out(out),
        m_inwid(d.dims.inwid),
        m_outwid(d.dims.outwid),
        m_j0(-((d.zoom_x2.first_pos >> 5) & 1)),
        m_first0(d.zoom_x2.first_pos >> 6),
        m_pad(d, in) {}

  void run(const filter_x2& f) const {
    const int steps = (m_outwid - m_j0 + STEP_OUTS - 1) / STEP_OUTS;
    // The steps inside the row form one run, [k, inner_end).
    int k = 0;
    for (; k < steps && !inside(k); ++k) edge_step(f, k);
    int inner_end = steps;
    while (inner_end > k && !inside(inner_end - 1)) --inner_end;
    const uint8_t* src = m_in + first(k);
    uint8_t* dst = m_out + out_pos(k);
    for (; k < inner_end; ++k, src += STEP_SPAN - 1, dst += STEP_OUTS) f.step(src, dst);
    for (; k < steps; ++k) edge_step(f, k);
  }

 private:
  int out_pos(int k) const { return m_j0 + STEP_OUTS * k; }
  int first(int k) const { return m_first0 + (STEP_SPAN - 1) * k; }
  bool inside(int k) const {
    return out_pos(k) >= 0 && out_pos(k) + STEP_OUTS <= m_outwid && first(k) >= 0 &&
           first(k) + STEP_SPAN <= m_inwid;
  }

  void edge_step(const filter_x2& f, int k) const {
    const int j = out_pos(k);
    const int s = first(k);
    uint8_t span[STEP_SPAN];
    m_pad.copy_span(m_in, m_inwid, s, STEP_SPAN, span);
    alignas(32) uint8_t staged[STEP_OUTS];
    f.step(span, staged);
    const int lo = std::max(j, 0);
    const int hi = std::min(j + STEP_OUTS, m_outwid);
    std::memcpy(m_out + lo, staged + (lo - j), static_cast<size_t>(hi - lo));
  }

  const uint8_t* m_in;
  uint8_t* m_out;
  int m_inwid;
  int m_outwid;
  int m_j0;
  int m_first0;
  row_padding_t m_pad;
};

}  // namespace

const action_select* row_exec_zoom_x2(const HScalerDesc* descp, const uint8_t* inp0,
                                      const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1) {
  if (!inp0) return nullptr;
  const filter_x2 f(descp->zoom_x2.first_pos & 31);
  row_x2(*descp, inp0, outp0).run(f);
  if (outp1 != outp0) row_x2(*descp, inp1, outp1).run(f);
  return nullptr;
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
