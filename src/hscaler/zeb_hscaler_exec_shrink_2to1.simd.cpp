// Executor of the exact 2:1 shrink: output n is the four-tap sum over input
// samples first_tap + 2n .. first_tap + 2n + 3 with one set of weights, so
// the row needs no per-lane weights and no gather. It gives the bytes of the
// program it replaces, edges included.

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

constexpr int STEP_OUTS = shrink_2to1_step::STEP_OUTS;
constexpr int STEP_SPAN = shrink_2to1_step::STEP_SPAN;

// One row. Outputs are formed one 128-byte vector at a time and stored only
// after every input sample they use was read: the inputs of later vectors
// lie at or above twice their address less 36, so the row may be scaled in
// place. Steps whose taps leave the row read a padded copy of their span.
void shrink_row_2to1(const HScalerDesc& d, const shrink_2to1_step& f, const uint8_t* in,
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
  const shrink_2to1_step f(descp->shrink_2to1.weights);
  shrink_row_2to1(*descp, f, inp0, outp0);
  if (outp1 != outp0) shrink_row_2to1(*descp, f, inp1, outp1);
  return nullptr;
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
