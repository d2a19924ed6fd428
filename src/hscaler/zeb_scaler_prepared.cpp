// A plane scaling built once and run per plane.

#include "hscaler/zeb_scaler_prepared.h"

#include "hscaler/zeb_scaler.h"

namespace zeb_scaler {

// Holds one plan across three steps: plan fills it, build puts the horizontal program at the front
// of the work memory, and run points the plan's vertical parameters at a plane and calls the
// routine chosen there.
int prepared_scaler::plan(int in_width, int in_height, int out_width, int out_height,
                          const float* scales, int options) {
  m_vwork = nullptr;
  m_out_height = out_height;
  m_options = options;
  return plan_scaler(m_plan, in_width, in_height, out_width, out_height, scales, options);
}

int prepared_scaler::build(uint8_t* work) {
  // Cleared first, so a failed rebuild leaves run refusing with res_INTERNAL_ERR.
  m_vwork = nullptr;
  const int r = build_scaler(m_plan, work, nullptr, 0, m_out_height, nullptr, 0, m_options);
  if (r != res_OK) return r;
  m_vwork = work + m_plan.mem_need_hscaler;
  m_plan.vparms.workbuf = m_vwork;
  return res_OK;
}

int prepared_scaler::run(const uint8_t* in_img, unsigned int in_pitch, uint8_t* out_img,
                         unsigned int out_pitch) {
  if (!m_vwork) return res_INTERNAL_ERR;
  // Each run rewrites the shared plan, so runs of one object must not overlap.
  vscaler_parm_pack& v = m_plan.vparms;
  v.input_img = in_img;
  v.input_img_pitch = in_pitch;
  v.output_img = output_row(out_img, out_pitch, m_out_height, 0, m_options);
  v.output_img_pitch =
      (m_options & opts_VFLIP) ? -static_cast<int>(out_pitch) : static_cast<int>(out_pitch);
  return v.vscaler_funcp(v, nullptr, m_vwork);
}

}  // namespace zeb_scaler
