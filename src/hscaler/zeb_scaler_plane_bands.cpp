// A plane's scaling built once and run band by band.

#include "hscaler/zeb_scaler_plane_bands.h"

#include <climits>

#include "hscaler/zeb_scaler.h"

namespace zeb_scaler {

namespace {

// Plans and builds the scaling of one plane once, then runs its output rows band by band, each
// band on its own share of the work memory. The buffer holds the descriptor first and the bands'
// shares after it, each size rounded up to a multiple of NVEC. Calls go plan, build, bind, run;
// start joins build and bind, and bind alone switches to other images.
uint64_t round_up(uint64_t v) { return (v + NVEC - 1) & ~uint64_t{NVEC - 1}; }

}  // namespace

int plane_bands::plan(int in_width, int in_height, int out_width, int out_height, int options,
                      int bands) {
  m_work = nullptr;
  if (bands < 1) return res_BADSCALEPARM;
  const int r = plan_scaler(m_plan, in_width, in_height, out_width, out_height, nullptr, options);
  if (r != res_OK) return r;
  m_options = options;
  m_bands = bands;
  m_hscaler_bytes = round_up(m_plan.mem_need_hscaler);
  m_share = round_up(m_plan.mem_need_vscaler);
  return work_bytes() > INT_MAX ? res_BADSCALEPARM : res_OK;
}

uint64_t plane_bands::work_bytes() const { return m_hscaler_bytes + m_bands * m_share; }

int plane_bands::build(uint8_t* work) {
  m_work = nullptr;
  // The null images and zero pitches are placeholders until bind sets the real ones.
  const int r =
      build_scaler(m_plan, work, nullptr, 0, m_plan.vparms.vdims.outwid, nullptr, 0, m_options);
  if (r != res_OK) return r;
  // Set only after a successful build, since run takes a null m_work to mean not built.
  m_work = work + m_hscaler_bytes;
  m_plan.vparms.workbuf = m_work;
  return res_OK;
}

void plane_bands::bind(const uint8_t* in_img, unsigned int in_pitch, uint8_t* out_img,
                       unsigned int out_pitch) {
  vscaler_parm_pack& v = m_plan.vparms;
  v.input_img = in_img;
  v.input_img_pitch = in_pitch;
  v.output_img = output_row(out_img, out_pitch, v.vdims.outwid, 0, m_options);
  // A flipped image starts at its bottom row, so the negative pitch steps upwards through memory.
  v.output_img_pitch =
      (m_options & opts_VFLIP) ? -static_cast<int>(out_pitch) : static_cast<int>(out_pitch);
}

int plane_bands::start(const uint8_t* in_img, unsigned int in_pitch, uint8_t* out_img,
                       unsigned int out_pitch, uint8_t* work) {
  const int r = build(work);
  if (r != res_OK) return r;
  bind(in_img, in_pitch, out_img, out_pitch);
  return res_OK;
}

int plane_bands::run(int band, int first, int last) const {
  if (!m_work) return res_INTERNAL_ERR;
  const vscaler_parm_pack& v = m_plan.vparms;
  const int range[2] = {first, last};
  // A band covering all rows passes a null range, which selects the whole image.
  const bool whole = first == 0 && last == v.vdims.outwid;
  return v.vscaler_funcp(v, whole ? nullptr : range, m_work + band * m_share);
}

}  // namespace zeb_scaler
