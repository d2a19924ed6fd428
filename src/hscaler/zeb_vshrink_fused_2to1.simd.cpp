// The one-pass vertical shrink feeding the exact 2:1 horizontal filter
// directly: each register of vertical sums is rounded to 8 bits and goes
// straight into the pair filter, so the output row is written without a
// staging row in between. The bytes are those of the two passes: the same
// rounded vertical samples, and at the row ends the same padding of them.

#include <algorithm>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_vshrink_fused.h"
#include "utils/kernel_variant.h"
#include "utils/vector/reg.h"

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

using zeb_scaler::REG;
using zeb_scaler::VReg;
using zeb_scaler::VRegPairs;

namespace {

// The vertical sums of one output row over its N row pairs (0: p.count of
// them), REG columns at a time.
template <int N, bool Fill>
class vertical_sums {
 public:
  vertical_sums(const row_pairs& p, uint16_t fill_sum) : m_n(N > 0 ? N : p.count) {
    for (int k = 0; k < m_n; ++k) {
      m_first[k] = p.first[k];
      m_second[k] = p.second[k];
      m_w[k] = zeb_scaler::reg_splat16(p.w01[k]);
    }
    m_fill = zeb_scaler::reg_splat16(fill_sum);
  }

  // (sum of weight x sample + fill_sum + 64) >> 7 for columns col ..
  // col + REG - 1; weights up to 127 a pair and 128 in all keep every
  // 16-bit sum below 32768.
  ZEB_INLINE VReg at(ptrdiff_t col) const {
    // A row wholly outside the image without opts_EXTEND has no pairs.
    const int n = N > 0 ? N : m_n;
    if (n == 0)
      return zeb_scaler::reg_pack16(
          {zeb_scaler::reg_round7(m_fill), zeb_scaler::reg_round7(m_fill)});
    VReg lo = pair_sum<false>(0, col);
    VReg hi = pair_sum<true>(0, col);
#pragma GCC unroll 4
    for (int k = 1; k < n; ++k) {
      lo = zeb_scaler::reg_add16(lo, pair_sum<false>(k, col));
      hi = zeb_scaler::reg_add16(hi, pair_sum<true>(k, col));
    }
    if constexpr (Fill) {
      lo = zeb_scaler::reg_add16(lo, m_fill);
      hi = zeb_scaler::reg_add16(hi, m_fill);
    }
    return zeb_scaler::reg_pack16({zeb_scaler::reg_round7(lo), zeb_scaler::reg_round7(hi)});
  }

 private:
  // Pair k's weighted sums of the first (High: last) eight columns of each
  // 16-column lane.
  template <bool High>
  ZEB_INLINE VReg pair_sum(int k, ptrdiff_t col) const {
    const VReg a = zeb_scaler::reg_loadu(m_first[k] + col);
    const VReg b = zeb_scaler::reg_loadu(m_second[k] + col);
    return zeb_scaler::reg_maddubs(
        High ? zeb_scaler::reg_interleave_hi(a, b) : zeb_scaler::reg_interleave_lo(a, b), m_w[k]);
  }

  const int m_n;
  const uint8_t* m_first[row_pairs::max_pairs];
  const uint8_t* m_second[row_pairs::max_pairs];
  VReg m_w[row_pairs::max_pairs];
  VReg m_fill;
};

// The four-tap filter stepping two samples: REG outputs from the samples
// x0 || x1 and the first two of x2, each
// (x[2i] w0 + x[2i+1] w1 + x[2i+2] w2 + x[2i+3] w3 + 64) >> 7; the weights
// (each at most 127, 128 in all) keep the sums in 16 bits.
class pair_filter {
 public:
  explicit pair_filter(const zeb_scaler::hshrink_2to1_t& s)
      : m_w01(zeb_scaler::reg_splat16(static_cast<uint16_t>(s.weights[0] | s.weights[1] << 8))),
        m_w23(zeb_scaler::reg_splat16(static_cast<uint16_t>(s.weights[2] | s.weights[3] << 8))) {}

  ZEB_INLINE VReg step(VReg x0, VReg x1, VReg x2) const {
    return zeb_scaler::reg_pack16_in_order(half(x0, x1), half(x1, x2));
  }

 private:
  ZEB_INLINE VReg half(VReg x, VReg next) const {
    const VReg y = zeb_scaler::reg_shift_down<2>(x, next);
    return zeb_scaler::reg_round7(zeb_scaler::reg_add16(zeb_scaler::reg_maddubs(x, m_w01),
                                                        zeb_scaler::reg_maddubs(y, m_w23)));
  }

  VReg m_w01;
  VReg m_w23;
};

// A step reads the vertical samples of three registers from column
// first_tap + 2o on (o: its first output).
constexpr int STEP_COLS = 3 * REG;

struct row_geometry {
  int inwid;
  int outwid;
  int first_tap;
  int readable;  // row bytes a load may touch: inwid rounded up to 128
  uint8_t left;  // the vertical sample left of the row, and right of it
  uint8_t right;

  // Every sample the step uses lies in the row, and every load stays in it.
  bool inner(int64_t col) const {
    return col >= 0 && col + 2 * REG + 2 <= inwid && col + STEP_COLS <= readable;
  }
};

// A step at the row ends: the vertical samples of the whole registers from
// a multiple of REG that lie in the row (their loads stay within its width
// rounded up to 128), the edge values over the columns outside it. Every
// store is a whole register: the columns left of the row are whole
// registers (the row starts on a register boundary), and the right edge's
// registers start at the row's end, over the samples' tail. (Byte fills of
// a few columns cost a slow string store per row end, which small frames
// pay on every row.)
template <int N, bool Fill>
void edge_step(const vertical_sums<N, Fill>& v, const pair_filter& f, const row_geometry& g,
               int64_t col, uint8_t* out, int n) {
  const int64_t first = col >= 0 ? col / REG * REG : -((REG - 1 - col) / REG * REG);
  const int64_t end = col + STEP_COLS;
  alignas(64) uint8_t buf[STEP_COLS + 2 * REG];  // buf[i]: column first + i
  const VReg left = zeb_scaler::reg_splat16(static_cast<uint16_t>(g.left * 0x101));
  const VReg right = zeb_scaler::reg_splat16(static_cast<uint16_t>(g.right * 0x101));
  for (int64_t b = first; b < std::min<int64_t>(end, 0); b += REG)
    zeb_scaler::reg_storeu(buf + (b - first), left);
  for (int64_t b = std::max<int64_t>(first, 0); b < std::min<int64_t>(end, g.inwid); b += REG)
    zeb_scaler::reg_storeu(buf + (b - first), v.at(b));
  for (int64_t b = std::max<int64_t>(first, g.inwid); b < end; b += REG)
    zeb_scaler::reg_storeu(buf + (b - first), right);
  const uint8_t* x = buf + (col - first);
  const VReg r = f.step(zeb_scaler::reg_loadu(x), zeb_scaler::reg_loadu(x + REG),
                        zeb_scaler::reg_loadu(x + 2 * REG));
  zeb_scaler::reg_store_first(out, r, n);
}

template <int N, bool Fill>
void fused_row(const row_pairs& p, uint16_t fill_sum, const pair_filter& f, const row_geometry& g,
               const rows_ahead& ahead, uint8_t* out) {
  const vertical_sums<N, Fill> v(p, fill_sum);
  int o = 0;
  while (o < g.outwid) {
    int64_t col = g.first_tap + 2 * int64_t{o};
    if (!g.inner(col)) {
      edge_step(v, f, g, col, out + o, std::min(REG, g.outwid - o));
      o += REG;
      continue;
    }
    // Each step's third register is the next step's first.
    VReg x0 = v.at(col);
    for (; o < g.outwid && g.inner(col); o += REG, col += 2 * REG) {
      fetch_ahead(ahead, col, 2 * REG);  // the columns this step reads anew
      const VReg x2 = v.at(col + 2 * REG);
      const VReg r = f.step(x0, v.at(col + REG), x2);
      if (g.outwid - o >= REG)
        zeb_scaler::reg_storeu(out + o, r);
      else
        zeb_scaler::reg_store_first(out + o, r, g.outwid - o);
      x0 = x2;
    }
  }
}

template <bool Fill>
void fused_row_pairs(const row_pairs& p, uint16_t fill_sum, const pair_filter& f,
                     const row_geometry& g, const rows_ahead& ahead, uint8_t* out) {
  switch (p.count) {
    case 1: return fused_row<1, Fill>(p, fill_sum, f, g, ahead, out);
    case 2: return fused_row<2, Fill>(p, fill_sum, f, g, ahead, out);
    case 3: return fused_row<3, Fill>(p, fill_sum, f, g, ahead, out);
    default: return fused_row<0, Fill>(p, fill_sum, f, g, ahead, out);
  }
}

// One vertical sample, as vertical_sums gives it.
uint8_t vertical_sample(const row_pairs& p, int fill_sum, int col) {
  int s = fill_sum + 64;
  for (int k = 0; k < p.count; ++k)
    s += p.first[k][col] * (p.w01[k] & 0xFF) + p.second[k][col] * (p.w01[k] >> 8);
  return static_cast<uint8_t>(s >> 7);
}

}  // namespace

void vshrink_fused_row_2to1(const vshrink_row_terms& terms, const zeb_scaler::HScalerDesc& d,
                            const rows_ahead& ahead, uint8_t* outp) {
  const row_pairs p = pair_rows(terms);
  const pair_filter f(d.shrink_2to1);
  const auto fill = static_cast<uint16_t>(terms.fill_sum);
  const int inwid = d.dims.inwid;
  row_geometry g{inwid,
                 d.dims.outwid,
                 d.shrink_2to1.first_tap,
                 (inwid + zeb_scaler::NVEC - 1) / zeb_scaler::NVEC * zeb_scaler::NVEC,
                 d.edge_pad,
                 d.edge_pad};
  // With opts_EXTEND the row's end samples, as the horizontal pass pads.
  if (d.options & opts_EXTEND) {
    g.left = vertical_sample(p, fill, 0);
    g.right = vertical_sample(p, fill, inwid - 1);
  }
  if (fill != 0)
    fused_row_pairs<true>(p, fill, f, g, ahead, outp);
  else
    fused_row_pairs<false>(p, fill, f, g, ahead, outp);
}

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local
