// Executor of the exact 2x bilinear zoom: outputs come in pairs that blend
// the same two neighbouring samples with two fixed phases, so the row needs
// no per-lane selection and no gather. It gives the bytes of the program it
// replaces, edges included.

#include <algorithm>
#include <cstring>

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_hscaler_row_ends.h"
#include "hscaler/zeb_scaler.h"
#include "utils/kernel_variant.h"
#include "utils/vector/fixed_steps.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

namespace {

constexpr int STEP_OUTS = zoom_x2_step::STEP_OUTS;
constexpr int STEP_SPAN = zoom_x2_step::STEP_SPAN;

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

  void run(const zoom_x2_step& f) const {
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

  void edge_step(const zoom_x2_step& f, int k) const {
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
  const zoom_x2_step f(descp->zoom_x2.first_pos & 31);
  row_x2(*descp, inp0, outp0).run(f);
  if (outp1 != outp0) row_x2(*descp, inp1, outp1).run(f);
  return nullptr;
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
