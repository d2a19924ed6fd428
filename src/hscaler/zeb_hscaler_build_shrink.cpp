// Compiles a horizontal shrink (remaining ratio 1 < r < 2.75 after any
// pre-shrink) into a program of one filter operation per input vector, each
// with its tap weights and the lanes of the outputs it completes.

#include <algorithm>
#include <climits>
#include <cstring>

#include "hscaler/do_assert.h"
#include "hscaler/zeb_hscaler_build.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_preshrink_funcs.h"

namespace zeb_scaler {

namespace {

using namespace actnHShrink;

// The program's axis: one channel's widths and the anchor (last tap)
// position of output 0, 32.32.
struct shrink_axis {
  int xi;
  int input_width;
  int output_width;
  __int128 phase_ibase;
};

shrink_axis make_shrink_axis(const hscaler_dimensions& dims, int options,
                             const hshrink_coeffs& coeffs) {
  const int xi = (options & opts_XINTERLEAVE2) ? 1 : 0;
  return {xi, dims.inwid >> xi, dims.outwid >> xi,
          __int128{dims.leftphase_frac} - coeffs.pbias + (__int128{coeffs.k - 1} << 32)};
}

shrink_program_extent extent_of(const hscaler_dimensions& dims, const shrink_axis& ax, int k) {
  const __int128 reach =
      ax.phase_ibase +
      __int128{dims.scale_frac} * round_up_to_mulNVEC(static_cast<unsigned int>(ax.output_width));
  const int64_t reach_int = static_cast<int64_t>(
      std::clamp<__int128>(reach >> 32, __int128{INT32_MIN}, __int128{INT32_MAX}));
  const int64_t effinwid = std::max<int64_t>(ax.input_width, reach_int);
  shrink_program_extent e;
  e.n_filter_ops = (effinwid + k + 127) / 128;
  // Operations past the row's whole vectors may need a separate store
  // action each; slots beyond the usual eight are added only for programs
  // that run far past the row.
  const int64_t partial_ops = e.n_filter_ops - ax.input_width / NVEC;
  e.action_slots = e.n_filter_ops + 8 + std::max<int64_t>(0, partial_ops - 6);
  e.vecs_per_filterop = k == 4 ? 5 : 4;
  return e;
}

// Appends actions; capacity is checked by the caller before each operation.
class shrink_program_writer {
 public:
  explicit shrink_program_writer(ActionDesc* actions) : m_actions(actions) {}
  void add(action_select action, action_select action2, int extr_off = 0, int32_t parm = 0) {
    ActionDesc& a = m_actions[m_count++];
    a.action = action;
    a.action2 = action2;
    a.extr_off = static_cast<uint16_t>(extr_off);
    a.ipos = 0;
    a.opos = 0;
    a.parms[0] = parm;
  }
  int count() const { return m_count; }

 private:
  ActionDesc* m_actions;
  int m_count = 0;
};

// Positions of the outputs: anchor input sample and filter phase.
class shrink_positions {
 public:
  shrink_positions(int64_t phase_ibase, uint64_t scale_frac, int k)
      : m_phase_ibase(phase_ibase), m_scale(static_cast<int64_t>(scale_frac)), m_k(k) {}
  int64_t pos(int64_t n) const { return m_phase_ibase + n * m_scale; }
  int64_t anchor(int64_t n) const { return pos(n) >> 32; }
  int phase(int64_t n) const {
    return m_k == 5 ? static_cast<int>((pos(n) >> 27) & 31) : static_cast<int>((pos(n) >> 26) & 63);
  }

 private:
  int64_t m_phase_ibase;
  int64_t m_scale;
  int m_k;
};

// Byte-pair weights for three or four taps: every weight must be at most 127
// (the pair multiply-adds take them as signed bytes).
bool pair_weights_fit(const hshrink_coeffs& coeffs) {
  if (coeffs.k > 4) return false;
  const uint8_t* end = coeffs.coefftab + 64 * coeffs.k;
  return std::all_of(coeffs.coefftab, end, [](uint8_t w) { return w <= 127; });
}

// Where lane L's tap t lies among byte-pair weights: vector of the group and
// byte in it. Four taps: lane 2i's pairs (t0, t1) (t2, t3) at bytes 2i, 2i + 1
// of vectors 0 and 1, lane 2i + 1's in vectors 2 and 3. Three taps: lane 2i's
// pair (t0, t1) in vector 0, lane 2i + 1's pair (t1, t2) in vector 1, and the
// lone taps (lane 2i's t2, lane 2i + 1's t0) at their own lanes in vector 2.
struct weight_slot {
  int vec;
  int byte;
};
weight_slot pair_slot(int k, int lane, int t) {
  const bool odd = lane & 1;
  if (k == 4) return {2 * odd + t / 2, (lane & ~1) + (t & 1)};
  if (odd) return t == 0 ? weight_slot{2, lane} : weight_slot{1, lane - 2 + t};
  return t < 2 ? weight_slot{0, lane + t} : weight_slot{2, lane};
}

// Weight vectors and compaction control of one operation: outputs first ..
// first + npix - 1, anchored in input lanes 0..127 of the vector at
// input_posn. The control lists, in output order, the lane holding each
// output (for K = 5 the even lane of its pair).
void write_param_group(uint8_t* vp, const hshrink_coeffs& coeffs, const shrink_positions& sp,
                       int64_t first, int npix, int64_t input_posn, int vecs, bool pairs) {
  std::memset(vp, 0, static_cast<size_t>(NVEC) * vecs);
  uint8_t* ctrl = vp + NVEC * (vecs - 1);
  for (int j = 0; j < npix; ++j) {
    const int64_t n = first + j;
    const int64_t lane64 = sp.anchor(n) - input_posn;
    do_assert(lane64 >= 0 && lane64 < NVEC);
    const int lane = static_cast<int>(lane64);
    const int ph = sp.phase(n);
    if (coeffs.k == 5) {
      // Six byte-pair weights for input lanes 2m - 4 .. 2m + 1; the five taps
      // end at the anchor, so an odd anchor shifts them up by one.
      const int m2 = lane & ~1;
      const int odd = lane & 1;
      uint8_t six[6] = {0, 0, 0, 0, 0, 0};
      for (int t = 0; t < 5; ++t) six[t + odd] = coeffs.coefftab[32 * t + ph];
      for (int v = 0; v < 3; ++v) {
        vp[NVEC * v + m2] = six[2 * v];
        vp[NVEC * v + m2 + 1] = six[2 * v + 1];
      }
      ctrl[j] = static_cast<uint8_t>(m2);
    } else {
      for (int t = 0; t < coeffs.k; ++t) {
        const weight_slot s = pairs ? pair_slot(coeffs.k, lane, t) : weight_slot{t, lane};
        vp[NVEC * s.vec + s.byte] = coeffs.coefftab[64 * t + ph];
      }
      ctrl[j] = static_cast<uint8_t>(lane);
    }
    // Each group of 16 outputs lies within 64 lanes from a 16-lane boundary
    // (the executor's gather windows), within 48 with three or four taps;
    // ratios below 2.75 and below 2 guarantee it.
    if (j % 16 == 15 || j == npix - 1)
      do_assert(ctrl[j] - (ctrl[j & ~15] & ~15) < (coeffs.k == 5 ? 64 : 48));
  }
}

// The exact 2:1 of one channel: every output's first tap lies two samples
// after the previous one's, all with the phase of output 0. Programs whose
// weights do not fit the dedicated executor (a nonzero fifth tap, a weight
// above 127) keep taps = 0 and run as programs.
hshrink_2to1_t describe_2to1(const hscaler_dimensions& dims, int options,
                             const hshrink_coeffs& coeffs) {
  hshrink_2to1_t s{};
  if (dims.scale_frac != uint64_t{2} << 32 || coeffs.k != 5 || (options & opts_XINTERLEAVE2))
    return s;
  const int64_t pos = dims.leftphase_frac - coeffs.pbias;
  const int ph = static_cast<int>((pos >> 27) & 31);
  if (coeffs.coefftab[32 * 4 + ph] != 0) return s;
  for (int t = 0; t < 4; ++t) {
    const uint8_t w = coeffs.coefftab[32 * t + ph];
    if (w > 127) return s;
    s.weights[t] = w;
  }
  // The first output's bound (|first_out_pixel| <= 16) keeps this within -36 .. 30.
  const int64_t first_tap = pos >> 32;
  do_assert(first_tap >= INT16_MIN && first_tap <= INT16_MAX);
  s.first_tap = static_cast<int16_t>(first_tap);
  s.taps = 4;
  return s;
}

// Pre-shrinks the full-width rows into the output rows, then shrinks them
// in place there.
const action_select* run_hscale_row_with_prescaler(const HScalerDesc* descp, const uint8_t* inp0,
                                                   const uint8_t* inp1, uint8_t* outp0,
                                                   uint8_t* outp1) {
  if (!inp0) return nullptr;
  descp->hprescaler_fp(descp->ps_parms, inp0, outp0);
  if (outp0 != outp1) descp->hprescaler_fp(descp->ps_parms, inp1, outp1);
  return descp->row_exec_func(descp, outp0, outp1, outp0, outp1);
}

}  // namespace

bool find_shrink_program_extent(const hscaler_dimensions& dims, int options,
                                shrink_program_extent& extent) {
  hshrink_coeffs coeffs;
  if (setupHShrink(coeffs, dims.scale_frac) != res_OK) return false;
  extent = extent_of(dims, make_shrink_axis(dims, options, coeffs), coeffs.k);
  return true;
}

int build_shrink_scaler(const hscaler_dimensions& dims, const hscaler_resource_info& hresinfo,
                        void* mem, unsigned int len_bytes) {
  const int options = hresinfo.options;
  hshrink_coeffs coeffs;
  if (setupHShrink(coeffs, dims.scale_frac) != res_OK) return res_INTERNAL_ERR;
  const int k = coeffs.k;
  const shrink_axis ax = make_shrink_axis(dims, options, coeffs);

  // First output whose anchor is not left of the row, from 1/r; the
  // estimate is low by at most one.
  const __int128 est_frac = __int128{0xFD700000} - ((ax.phase_ibase * coeffs.inv_rat) >> 32);
  const __int128 est = est_frac >> 32;
  if (est < -17 || est > 16) return res_BADSCALEPARM;
  const int64_t first_out_pixel =
      static_cast<int64_t>(est) + (ax.phase_ibase + est * __int128{dims.scale_frac} < 0 ? 1 : 0);
  if (first_out_pixel < -16 || first_out_pixel > 16) return res_BADSCALEPARM;
  const auto phase_ibase = static_cast<int64_t>(ax.phase_ibase);

  if (reinterpret_cast<uintptr_t>(mem) % 8 != 0) return res_BADMEMBUF;
  const shrink_program_extent ext = extent_of(dims, ax, k);
  const int64_t group_bytes = int64_t{NVEC} * ext.vecs_per_filterop;
  if (NVEC + group_bytes * ext.n_filter_ops > int64_t{len_bytes}) return res_BADMEMBUF;
  const int64_t vparm_offset =
      (int64_t{HSCALER_DESC_HEADER} + int64_t{sizeof(ActionDesc)} * ext.action_slots + NVEC - 1) &
      ~int64_t{NVEC - 1};
  const int64_t slot_area_end =
      int64_t{HSCALER_DESC_HEADER} + int64_t{sizeof(ActionDesc)} * (ext.action_slots + 16);
  if (slot_area_end > int64_t{round_down_to_mulNVEC(len_bytes)}) return res_BADMEMBUF;

  auto* desc = static_cast<HScalerDesc*>(mem);
  auto* base = static_cast<uint8_t*>(mem);
  desc->length = 0;
  desc->dims = dims;

  const shrink_positions sp(phase_ibase, dims.scale_frac, k);
  const bool pairs = pair_weights_fit(coeffs);
  const bool extend = options & opts_EXTEND;
  const int k_delta = k == 4 ? delta_k3to4 : 0;
  shrink_program_writer prog(desc->actions);
  int64_t vp_off = vparm_offset;
  int64_t first = first_out_pixel;
  int64_t vout_shiftn = first_out_pixel;
  int64_t vout_stored = 0;
  bool need_store = false;
  int64_t est_run = static_cast<int64_t>(est_frac);
  const int64_t est_step = int64_t{NVEC} * coeffs.inv_rat;

  for (int64_t input_posn = 0;; input_posn += NVEC) {
    // Room for this operation's (at most two) actions and the final store.
    if (prog.count() + 3 > ext.action_slots || vp_off + group_bytes > int64_t{len_bytes})
      return res_BADMEMBUF;
    est_run += est_step;
    int64_t next_first = est_run >> 32;
    if (sp.anchor(next_first) < input_posn + NVEC) ++next_first;
    const int npix = static_cast<int>(next_first - first);
    do_assert(k == 5 ? (npix >= 42 && npix <= 64) : (npix >= 64 && npix <= NVEC));
    write_param_group(base + vp_off, coeffs, sp, first, npix, input_posn, ext.vecs_per_filterop,
                      pairs);
    vp_off += group_bytes;

    const bool pop = vout_shiftn + npix >= NVEC;
    const int extr_off = static_cast<int>(pop ? vout_shiftn : NVEC - npix);
    const int32_t parm = pop ? npix : 0;
    const bool inside = input_posn + NVEC <= ax.input_width;
    int code = inside ? (need_store ? PROC_store_sh_k3 : PROC_sh_k3) : PROC_k3;
    code += k_delta + (pop ? delta_add_pop : 0);
    do_assert(!(k == 5 && code == PROC_store_sh_k3_pop));
    if (inside) {
      prog.add(code, NOP, extr_off, parm);
    } else {
      const action_select pre = input_posn < ax.input_width
                                    ? (extend ? PRE_shift_partial_rep : PRE_shift_partial)
                                    : (extend ? PRE_shift_0_rep : PRE_shift_0);
      if (need_store) {
        prog.add(pre, STORE);
        prog.add(code, NOP, extr_off, parm);
      } else {
        prog.add(pre, code, extr_off, parm);
      }
    }

    vout_shiftn += npix - (pop ? NVEC : 0);
    need_store = pop;
    first = next_first;
    if (pop) {
      const bool last = vout_stored + NVEC >= ax.output_width;
      vout_stored += NVEC;
      if (last) break;
    }
  }
  prog.add(FINAL_store, NOP);

  fill_common_fields(*desc, dims,
                     {dims.outwid, static_cast<unsigned int>(options), 0, prog.count(),
                      static_cast<unsigned int>(vp_off)});
  desc->vparm_offset = static_cast<unsigned int>(vparm_offset);
  desc->shrink_pair_weights = pairs;
  desc->shrink_2to1 = describe_2to1(dims, options, coeffs);
  const int r = installFunctionPointersforShrink(desc, k);
  if (r != 0) {
    desc->length = 0;
    return r;
  }
  if (hresinfo.preshrink_log2 != 0) {
    configPrescaler(*desc, options, hresinfo.preshrink_log2, hresinfo.inwid);
    desc->fullrow_exec_func = run_hscale_row_with_prescaler;
  }
  return res_OK;
}

}  // namespace zeb_scaler
