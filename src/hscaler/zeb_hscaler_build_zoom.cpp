// Compiles a horizontal magnification into a zoom program: for every output
// vector the input vectors to shift in, the extraction base in the window,
// the lane selection and the filter weights; a repeating pattern is emitted
// once and closed with a LOOP.

#include <algorithm>
#include <cstring>

#include "hscaler/zeb_hscaler_build.h"
#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"

namespace zeb_scaler {

// Rows 0..32 follow the kernel k(s) = 1.5|s|^3 - 2.5|s|^2 + 1 (|s| < 1),
// -0.5|s|^3 + 2.5|s|^2 - 4|s| + 2 (1 <= |s| < 2): c0, c1, c3 are 128 k(.)
// rounded at 1 + t, t, 2 - t (t = p/64) and c2 makes the sum 128; rows
// 33..63 mirror rows 31..1.
// clang-format off
alignas(NVEC) const int8_t CubicScaleCoeffs[64][4] = {
    {0, -128, 0, 0}, {1, -128, -1, 0}, {2, -128, -2, 0}, {3, -127, -4, 0},  // 0-3
    {4, -127, -5, 0}, {4, -126, -6, 0}, {5, -125, -9, 1}, {6, -124, -11, 1},  // 4-7
    {6, -123, -12, 1}, {7, -122, -14, 1}, {7, -121, -15, 1}, {8, -120, -18, 2},  // 8-11
    {8, -118, -20, 2}, {8, -116, -22, 2}, {9, -115, -24, 2}, {9, -113, -27, 3},  // 12-15
    {9, -111, -29, 3}, {9, -109, -31, 3}, {9, -107, -34, 4}, {9, -105, -36, 4},  // 16-19
    {9, -103, -38, 4}, {9, -100, -42, 5}, {9, -98, -44, 5}, {9, -96, -46, 5},  // 20-23
    {9, -93, -50, 6}, {9, -91, -52, 6}, {9, -88, -55, 6}, {9, -85, -59, 7},  // 24-27
    {9, -83, -61, 7}, {9, -80, -64, 7}, {8, -77, -66, 7}, {8, -75, -69, 8},  // 28-31
    {8, -72, -72, 8}, {8, -69, -75, 8}, {7, -66, -77, 8}, {7, -64, -80, 9},  // 32-35
    {7, -61, -83, 9}, {7, -59, -85, 9}, {6, -55, -88, 9}, {6, -52, -91, 9},  // 36-39
    {6, -50, -93, 9}, {5, -46, -96, 9}, {5, -44, -98, 9}, {5, -42, -100, 9},  // 40-43
    {4, -38, -103, 9}, {4, -36, -105, 9}, {4, -34, -107, 9}, {3, -31, -109, 9},  // 44-47
    {3, -29, -111, 9}, {3, -27, -113, 9}, {2, -24, -115, 9}, {2, -22, -116, 8},  // 48-51
    {2, -20, -118, 8}, {2, -18, -120, 8}, {1, -15, -121, 7}, {1, -14, -122, 7},  // 52-55
    {1, -12, -123, 6}, {1, -11, -124, 6}, {1, -9, -125, 5}, {0, -6, -126, 4},  // 56-59
    {0, -5, -127, 4}, {0, -4, -127, 3}, {0, -2, -128, 2}, {0, -1, -128, 1},  // 60-63
};
// clang-format on

namespace {

using namespace actnHZoom;

constexpr int64_t ONE_32 = int64_t{1} << 32;

// Shape of the filter a program is built for.
struct zoom_filter {
  int kernel_wid;         // window bytes one lane's taps span
  int last_phase_offset;  // from the last lane's first tap to its last tap
  int sample_mask;        // 1 when positions are byte pairs
  int vparms_per_vec;     // parameter vectors per output vector
};
constexpr zoom_filter FILTER_BILIN{2, 1, 0, 2};
constexpr zoom_filter FILTER_BILIN_X2{3, 2, 1, 2};
constexpr zoom_filter FILTER_CUBIC{4, 3, 0, 5};

// Where the repeating body lies; repeat_times 0 means no loop.
struct zoom_loop_plan {
  int64_t repeat_times = 0;
  int64_t vec_loop_start = -1;
  int64_t vec_loop_end1 = -1;
  int64_t loop_phaseadv = 0;
  int64_t action_desc_max_count = 0;
};

// The largest drift of one loop body that the snap of its last vector absorbs.
constexpr int64_t LOOP_SNAP_TOLERANCE = 1024;

bool snap_out_of_tolerance(int64_t drift) {
  return static_cast<uint64_t>(drift + LOOP_SNAP_TOLERANCE) > uint64_t{2 * LOOP_SNAP_TOLERANCE};
}

zoom_loop_plan plan_zoom_loop(const hscaler_dimensions& dims, int opts, int64_t curr_samp_frac,
                              int64_t s22, int64_t nvec) {
  zoom_loop_plan plan;
  plan.action_desc_max_count = nvec + 3;
  if ((opts & (opts_NOLOOP | opts_COMPLIANT)) || dims.gcd == 0 || 2 + 2 * dims.outrep > nvec)
    return plan;
  const int64_t outrep = dims.outrep;
  const int64_t inrep = dims.inrep;
  const int64_t vecs_until_clean = curr_samp_frac >= 0 ? 1 : ((-curr_samp_frac) >> 17) / s22 + 2;
  const int64_t pos =
      (int64_t{round_down_to_mulNVEC(static_cast<unsigned int>(dims.inwid))} - 4) * ONE_32 -
      curr_samp_frac;
  const int64_t nright =
      pos < 0 ? 0
              : std::min<int64_t>(nvec, static_cast<int64_t>(static_cast<uint64_t>(pos >> 17) /
                                                             static_cast<uint64_t>(s22)));
  if (vecs_until_clean + 2 * outrep > nright) return plan;
  // A rounded ratio drifts from the exact pattern by a fixed amount per body;
  // beyond what the snap absorbs, the row is built vector by vector instead.
  const int64_t loop_phaseadv = NVEC * inrep * ONE_32;
  const int64_t drift = NVEC * outrep * static_cast<int64_t>(dims.scale_frac) - loop_phaseadv;
  if (snap_out_of_tolerance(drift)) return plan;

  plan.repeat_times = (nright - vecs_until_clean) / outrep;
  plan.vec_loop_start = vecs_until_clean;
  plan.vec_loop_end1 = vecs_until_clean + outrep;
  plan.loop_phaseadv = loop_phaseadv;
  plan.action_desc_max_count = nvec + 4 - (plan.repeat_times - 1) * outrep;
  return plan;
}

// The shift that brings in the input vector at v1pos.
action_select select_shift_preaction(int64_t v1pos, int inwid, bool extend) {
  const int64_t over = v1pos + NVEC - inwid;
  if (over <= 0) return PRE_shift;
  if (over < NVEC) return extend ? PRE_shift_partial_rep : PRE_shift_partial;
  return extend ? PRE_shift_0_rep : PRE_shift_0;
}

struct zoom_kind {
  action_select code;
  action_select sh_code;  // the code with the full shift folded in; -1 when none
  int64_t base;           // window byte that lane selection 0 refers to
  int extr_off;
};

zoom_kind choose_kind(bool first_op, int64_t v1pos, int64_t f, int64_t l, const zoom_filter& flt) {
  const int64_t w = v1pos - NVEC;
  if (!first_op && f > 127) return {PROC_expdel1, PROC_sh_expdel1, v1pos, 0};
  if (l < 256 - flt.kernel_wid && f >= 0) {
    const int64_t eo = std::max<int64_t>(0, l - 127);
    return {PROC_expxdel1, PROC_sh_expxdel1, w + eo, static_cast<int>(eo)};
  }
  if (l < 256 - flt.kernel_wid) {
    const int64_t eo = std::max<int64_t>(0, l - 63);
    return {PROC_expxdel2, -1, w - 64 + eo, static_cast<int>(eo)};
  }
  const int64_t eo = std::max<int64_t>(l - 127, flt.sample_mask + 1);
  return {PROC_expxdel3, -1, w + eo, static_cast<int>(NVEC - eo)};
}

}  // namespace

void find_select_phase(int64_t f22, int64_t base, uint32_t s22, bool xinterleave, uint8_t* sel,
                       uint8_t* ph) {
  const auto rel = static_cast<uint32_t>(static_cast<uint64_t>(f22 - base * (int64_t{1} << 22)));
  auto lane = [](uint32_t p, int& s, int& phase) {
    const auto q = static_cast<int16_t>(p >> 16);
    s = q >> 6;
    phase = q & 63;
  };
  if (!xinterleave) {
    for (int j = 0; j < NVEC; ++j) {
      int s = 0;
      int phase = 0;
      lane(rel + static_cast<uint32_t>(j) * s22, s, phase);
      sel[j] = static_cast<uint8_t>(std::clamp(s, 0, 255));
      ph[j] = static_cast<uint8_t>(phase);
    }
    return;
  }
  const uint32_t half = rel >> 1;
  for (int m = 0; m < NVEC / 2; ++m) {
    const uint32_t q = (half + static_cast<uint32_t>(m) * s22) >> 16;
    const int s = 2 * static_cast<int>(q >> 6);
    sel[2 * m] = static_cast<uint8_t>(std::clamp(s, 0, 255));
    sel[2 * m + 1] = static_cast<uint8_t>(std::clamp(s + 1, 0, 255));
    ph[2 * m] = ph[2 * m + 1] = static_cast<uint8_t>(q & 63);
  }
}

namespace {

// The stored form of a lane selection: per block of 8 lanes, the first
// lane's selection, and for the other lanes their offset from it (0..7,
// since a lane advances at most one sample; lanes that are never stored are
// clamped into that range). The executor gathers each block's taps from one
// 16-byte load at the block's first selection.
void encode_lane_selection(const uint8_t* sel, uint8_t* out) {
  for (int b = 0; b < NVEC; b += ZOOM_SEL_BLOCK) {
    out[b] = sel[b];
    for (int i = 1; i < ZOOM_SEL_BLOCK; ++i)
      out[b + i] = static_cast<uint8_t>(std::clamp(sel[b + i] - sel[b], 0, ZOOM_SEL_BLOCK - 1));
  }
}

// Appends actions and parameter groups, checking both against the memory.
class zoom_program_writer {
 public:
  zoom_program_writer(HScalerDesc* desc, int64_t max_actions, uint8_t* vparm, uint8_t* mem_end,
                      const zoom_filter& flt)
      : m_desc(desc),
        m_max_actions(max_actions),
        m_vparm(vparm),
        m_mem_end(mem_end),
        m_group_bytes(flt.vparms_per_vec * NVEC),
        m_cubic(flt.vparms_per_vec == 5) {}

  bool slots_left() const { return m_count < m_max_actions; }

  ActionDesc& add(action_select action, action_select action2, int extr_off, int64_t ipos,
                  int64_t opos) {
    ActionDesc& a = m_desc->actions[m_count++];
    a.action = action;
    a.action2 = action2;
    a.extr_off = static_cast<uint16_t>(extr_off);
    a.ipos = static_cast<int8_t>(ipos & 0xFF);
    a.opos = static_cast<int8_t>(opos & 0xFF);
    a.parms[0] = 0;
    return a;
  }

  // Writes the group of one output vector; false when it does not fit.
  bool add_group(const uint8_t* sel, const uint8_t* ph) {
    if (m_vparm >= m_mem_end - m_group_bytes) return false;
    encode_lane_selection(sel, m_vparm);
    if (m_cubic) {
      for (int t = 0; t < 4; ++t)
        for (int j = 0; j < NVEC; ++j)
          m_vparm[(t + 1) * NVEC + j] = static_cast<uint8_t>(CubicScaleCoeffs[ph[j]][t]);
    } else {
      std::memcpy(m_vparm + NVEC, ph, NVEC);
    }
    m_vparm += m_group_bytes;
    return true;
  }

  int count() const { return m_count; }
  const uint8_t* vparm() const { return m_vparm; }

 private:
  HScalerDesc* m_desc;
  int64_t m_max_actions;
  int m_count = 0;
  uint8_t* m_vparm;
  uint8_t* m_mem_end;
  const int m_group_bytes;
  const bool m_cubic;
};

uint8_t* align_up(uint8_t* p) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + NVEC - 1) &
                                    ~uintptr_t{NVEC - 1});
}
uint8_t* align_down(uint8_t* p) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{NVEC - 1});
}

// The main loop of the builder: walks the output vectors left to right,
// keeping the window position and emitting one processing action per vector,
// shift-only actions while the window fills, the LOOP after the first body
// and the final store.
class zoom_builder {
 public:
  zoom_builder(const hscaler_dimensions& dims, int opts, const zoom_filter& flt, int64_t s22,
               int64_t curr_samp_frac, const zoom_loop_plan& plan, zoom_program_writer& prog)
      : m_dims(dims),
        m_flt(flt),
        m_plan(plan),
        m_prog(prog),
        m_s22(s22),
        m_xi((opts & opts_XINTERLEAVE2) != 0),
        m_extend((opts & opts_EXTEND) != 0),
        m_scale_frac_per_vector(static_cast<int64_t>(dims.scale_frac) * NVEC),
        m_scale_toend_frac22(s22 * (m_xi ? 126 : 127)),
        m_curr_samp_frac(curr_samp_frac) {}

  int run() {
    bool done = false;
    while (!done && m_voutpos < m_dims.outwid) {
      if (!m_prog.slots_left()) return res_INTERNAL_ERR;
      int r = snap_loop_body();
      if (r == res_OK) r = step(done);
      if (r != res_OK) return r;
    }
    return res_OK;
  }

 private:
  // The last vector of the first loop body is placed exactly one pattern
  // step after the body's start.
  int snap_loop_body() {
    if (m_voutcount != m_plan.vec_loop_end1 - 1) return res_OK;
    const int64_t expected =
        m_loop_start_samp_frac + m_plan.loop_phaseadv - m_scale_frac_per_vector;
    if (snap_out_of_tolerance(m_curr_samp_frac - expected)) return res_LOOP_ERR;
    m_curr_samp_frac = expected;
    return res_OK;
  }

  // One output vector, or one shift-only action while the window fills.
  int step(bool& done) {
    const int64_t f22 = m_curr_samp_frac >> 10;
    const int64_t last0 = ((f22 + m_scale_toend_frac22) >> 22) | m_flt.sample_mask;
    const int64_t last_x = last0 + m_flt.last_phase_offset;
    const int64_t first0 = (m_curr_samp_frac >> 32) & ~int64_t{m_flt.sample_mask};

    const int64_t ipos = (m_v1pos + NVEC) / NVEC;
    const bool need_shift = last_x >= m_v1pos + NVEC;
    if (need_shift) m_v1pos += NVEC;
    const int64_t w = m_v1pos - NVEC;
    const int64_t opos = m_voutpos / NVEC;

    if (last_x - w > 255) {
      if (!m_first_op) return res_INTERNAL_ERR;
      m_prog.add(select_shift_preaction(m_v1pos, m_dims.inwid, m_extend), NOP, 0, ipos, opos);
      return res_OK;
    }
    if (!m_first_op && m_voutpos + NVEC >= m_dims.outwid) {
      m_prog.add(m_voutpos + NVEC == m_dims.outwid ? FINAL_store_full : FINAL_store_partial, -1, 0,
                 ipos, opos);
      m_voutpos += NVEC;
      done = true;
      return res_OK;
    }

    const zoom_kind kind = choose_kind(m_first_op, m_v1pos, first0 - w, last0 - w, m_flt);
    if (kind.code != PROC_expdel1 && kind.extr_off + m_flt.kernel_wid > NVEC)
      return res_INTERNAL_ERR;
    alignas(NVEC) uint8_t sel[NVEC];
    alignas(NVEC) uint8_t ph[NVEC];
    find_select_phase(f22, kind.base, static_cast<uint32_t>(m_s22), m_xi, sel, ph);
    if (!m_prog.add_group(sel, ph)) return res_BADMEMBUF;

    action_select code = kind.code;
    action_select pre = -1;
    if (need_shift) {
      pre = select_shift_preaction(m_v1pos, m_dims.inwid, m_extend);
      if (pre == PRE_shift && !m_first_op && kind.sh_code >= 0) {
        code = kind.sh_code;
        pre = -1;
      }
    }
    if (m_first_op) {
      // Nothing has been computed yet, so nothing is stored.
      if (code == PROC_expdel1) return res_BADSCALEPARM;
      code += PROC_nostore_expxdel1 - PROC_expxdel1;
    }
    if (pre >= 0)
      m_prog.add(pre, code, kind.extr_off, ipos, opos);
    else
      m_prog.add(code, -1, kind.extr_off, ipos, opos);

    if (!m_first_op) m_voutpos += NVEC;
    m_voutcount += 1;
    m_curr_samp_frac += m_scale_frac_per_vector;
    m_first_op = false;
    return loop_bookkeeping();
  }

  // Remembers where the loop body starts; after the first body emits the
  // LOOP and skips the repeated bodies.
  int loop_bookkeeping() {
    if (m_voutcount == m_plan.vec_loop_start) {
      m_loop_start_samp_frac = m_curr_samp_frac;
      m_loop_start_action = m_prog.count() - 1;
      m_loop_start_vparm = m_prog.vparm();
      m_loop_start_v1pos = m_v1pos;
    }
    if (m_voutcount != m_plan.vec_loop_end1) return res_OK;
    if (m_curr_samp_frac - m_loop_start_samp_frac != m_plan.loop_phaseadv ||
        m_v1pos != m_loop_start_v1pos + NVEC * int64_t{m_dims.inrep})
      return res_LOOP_ERR;
    ActionDesc& loop = m_prog.add(LOOP, -1, m_prog.count() - m_loop_start_action,
                                  (m_v1pos + NVEC) / NVEC, m_voutpos / NVEC);
    loop.parms[0] = static_cast<int32_t>((m_prog.vparm() - m_loop_start_vparm) / NVEC);
    const int64_t more = m_plan.repeat_times - 1;
    m_curr_samp_frac += more * m_plan.loop_phaseadv;
    m_voutcount += more * m_dims.outrep;
    m_voutpos += more * m_dims.outrep * NVEC;
    m_v1pos += more * m_dims.inrep * NVEC;
    return res_OK;
  }

  const hscaler_dimensions& m_dims;
  const zoom_filter& m_flt;
  const zoom_loop_plan& m_plan;
  zoom_program_writer& m_prog;
  const int64_t m_s22;
  const bool m_xi;
  const bool m_extend;
  const int64_t m_scale_frac_per_vector;
  const int64_t m_scale_toend_frac22;
  int64_t m_curr_samp_frac;
  int64_t m_v1pos = -NVEC;  // input byte position of the window's newest vector
  int64_t m_voutpos = 0;    // output byte position of the vector the next action stores
  int64_t m_voutcount = 0;  // processing actions emitted
  bool m_first_op = true;
  int64_t m_loop_start_samp_frac = 0;
  int m_loop_start_action = 0;
  const uint8_t* m_loop_start_vparm = nullptr;
  int64_t m_loop_start_v1pos = 0;
};

// At a step of exactly half a sample the program's position of output j is
// the first vector's plus j halves, and its sixty-fourths are that position
// truncated, so the whole row follows from the start.
hzoom_x2_t describe_x2(const hscaler_dimensions& dims, int opts, int64_t start) {
  hzoom_x2_t z{};
  if (dims.scale_frac != ONE_32 / 2 || (opts & (opts_CUBIC | opts_XINTERLEAVE2))) return z;
  z.first_pos = static_cast<int32_t>(start >> 26);
  z.active = 1;
  return z;
}

}  // namespace

int build_zoom_scaler(const hscaler_dimensions& dims, void* mem, unsigned int len_bytes,
                      int options) {
  if (len_bytes < 384 || (reinterpret_cast<uintptr_t>(mem) & 7) != 0) return res_BADMEMBUF;
  const auto s22 = static_cast<int64_t>((dims.scale_frac + 512) >> 10);
  if (s22 <= 0xFFFF) return res_BADSCALEPARM;

  const int xi = (options & opts_XINTERLEAVE2) ? 1 : 0;
  // The first term centres the error of the rounded step on lane 64; the 2^25
  // makes the truncation of the phase to 6 bits round to nearest.
  const __int128 start = __int128{64} * (static_cast<int64_t>(dims.scale_frac) - 1024 * s22) +
                         ((__int128{dims.leftphase_frac} + (1 << 25)) << xi);
  if (start < -12 * __int128{ONE_32} || start > 12 * __int128{ONE_32}) return res_BADSCALEPARM;
  int64_t curr_samp_frac = static_cast<int64_t>(start);

  const int opts = xi ? (options & ~opts_CUBIC) : options;
  const zoom_filter& flt = xi ? FILTER_BILIN_X2 : (opts & opts_CUBIC) ? FILTER_CUBIC : FILTER_BILIN;
  const int outwid = dims.outwid;
  const zoom_loop_plan plan = plan_zoom_loop(dims, opts, curr_samp_frac, s22, (outwid + 127) / 128);
  if (((curr_samp_frac + static_cast<int64_t>(dims.scale_frac) * (outwid - 1)) >> 32) <= 0)
    return res_BADSCALEPARM;

  auto* desc = static_cast<HScalerDesc*>(mem);
  auto* mem_bytes = static_cast<uint8_t*>(mem);
  uint8_t* const mem_end = align_down(mem_bytes + len_bytes);
  auto* const actions_end = reinterpret_cast<uint8_t*>(desc->actions + plan.action_desc_max_count);
  if (actions_end + 256 > mem_end) return res_BADMEMBUF;
  uint8_t* const vparm_start = align_up(actions_end);

  desc->length = 0;
  if (flt.vparms_per_vec == 5) curr_samp_frac -= ONE_32;  // the first of four taps
  zoom_program_writer prog(desc, plan.action_desc_max_count, vparm_start, mem_end, flt);
  const int r = zoom_builder(dims, opts, flt, s22, curr_samp_frac, plan, prog).run();
  if (r != res_OK) return r;

  desc->zoom_x2 = describe_x2(dims, opts, static_cast<int64_t>(start));
  fill_common_fields(
      *desc, dims,
      {outwid, static_cast<unsigned int>(opts), static_cast<uint16_t>(plan.repeat_times),
       prog.count(), static_cast<unsigned int>(prog.vparm() - mem_bytes)});
  desc->vparm_offset = static_cast<unsigned int>(vparm_start - mem_bytes);
  return installFunctionPointersforZoom(desc);
}

}  // namespace zeb_scaler
