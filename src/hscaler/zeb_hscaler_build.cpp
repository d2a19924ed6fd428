/*
 * Plans a horizontal scaler and passes its construction to one of three builders. Phase 1 picks
 * unity, zoom or shrink from the ratio and works out the descriptor memory and row buffers needed;
 * phase 2 runs the matching builder on the caller's memory. For strong shrinks phase 1 also
 * rewrites dims to describe the row left after a power-of-two pre-shrink, so phase 2 must get the
 * dims that phase 1 changed.
 */
#include "hscaler/zeb_hscaler_build.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "hscaler/zeb_scaler.h"

namespace zeb_scaler {

namespace {

constexpr uint64_t ONE_32 = uint64_t{1} << 32;

// __builtin_ctz is undefined for 0, so that input is answered separately.
int count_trailing_zeros(uint32_t v) { return v == 0 ? 32 : __builtin_ctz(v); }

// Descriptor bytes, saturated: a geometry that needs more than fits in 32 bits
// is refused by the entry point rather than sized modulo 2^32.
unsigned int saturated_desc_size(int64_t num_actions, int64_t num_vectors) {
  // An upper bound on find_hscalerdesc_size in 64 bits: the extra vector covers its rounding, so
  // once this fits, the 32-bit sum below cannot wrap.
  const int64_t bytes = int64_t{round_up_to_mulNVEC(HSCALER_DESC_HEADER)} +
                        int64_t{sizeof(ActionDesc)} * num_actions +
                        int64_t{NVEC} * (num_vectors + 1);
  if (bytes > UINT_MAX) return UINT_MAX;
  return find_hscalerdesc_size(static_cast<unsigned int>(num_actions),
                               static_cast<unsigned int>(num_vectors));
}

void plan_shrink(hscaler_dimensions& dims, int options, hscaler_resource_info& hresinfo) {
  hresinfo.preshrink_log2 = prepareHPrescale(dims, options);
  // The ratio in 16.16, rounded up: up to 0x17FFF (just under 1.5) plans three taps, up to 2.0
  // four, beyond that five.
  const auto scale_16 = static_cast<uint32_t>((dims.scale_frac + 0xFFFF) >> 16);
  hresinfo.shrink_K = scale_16 <= 0x17FFF ? 3 : scale_16 <= 0x20000 ? 4 : 5;

  const uint64_t owid_up = round_up_to_mulNVEC(static_cast<unsigned int>(dims.outwid));
  const uint64_t reach = dims.scale_frac * owid_up + static_cast<uint64_t>(dims.leftphase_frac);
  const int64_t effinwid =
      std::max<int64_t>(dims.inwid, static_cast<int32_t>(static_cast<uint32_t>(reach >> 32)));
  int64_t n_filter_ops = (effinwid + 132) / 128;
  int64_t actn_count = n_filter_ops + 8;
  // The builder counts operations from the outputs' last taps, which may
  // reach one vector further: reserve what it will check.
  shrink_program_extent built;
  if (find_shrink_program_extent(dims, options, built)) {
    n_filter_ops = std::max(n_filter_ops, built.n_filter_ops);
    actn_count = std::max(actn_count, built.action_slots);
  }
  // Each operation ends with one control vector; four taps need four weight vectors before it,
  // three or five taps only three.
  const int64_t vparms_per_vec = hresinfo.shrink_K == 4 ? 5 : 4;
  hresinfo.hscaler_mem = saturated_desc_size(actn_count, vparms_per_vec * n_filter_ops + 1);
}

}  // namespace

int prepareHPrescale(hscaler_dimensions& dims, int options) {
  // The ratio in quarters. Pre-shrinking by 2, 4 or 8 starts at ratios 2.75, 5.5 and 11; a ratio
  // of 6 gives sc4 = 24, so p = 2 and 1.5 remains.
  const auto sc4 = static_cast<uint32_t>(dims.scale_frac >> 30);
  if (sc4 <= 10) return 0;
  const int p = sc4 > 43 ? 3 : sc4 > 21 ? 2 : 1;

  const uint64_t scale_frac = ((dims.scale_frac >> (p - 1)) + 1) >> 1;
  const uint64_t ps_lphse = ((1u << p) - 1) >> 1;
  dims.leftphase_frac = static_cast<int64_t>(static_cast<uint64_t>(dims.leftphase_frac) -
                                             ((scale_frac * ps_lphse) >> 1)) >>
                        p;
  dims.scale_frac = scale_frac;
  // Widths round up so that a partial last group still yields a sample, in whole pairs when
  // interleaved: 10 bytes (5 pairs) with p = 1 become 6.
  if (options & opts_XINTERLEAVE2)
    dims.inwid = (((dims.inwid - 1) >> p) + 2) & ~1;
  else
    dims.inwid = ((dims.inwid - 1) >> p) + 1;

  if (dims.gcd != 0) {
    // Divides inrep / outrep by 2^p: inrep gives up the factors of two it has and outrep takes the
    // rest, so with p = 2 a ratio 6 / 1 becomes 3 / 2. gcd stays at least 1 because 0 skips this
    // step.
    const int rshin = count_trailing_zeros((1u << p) | dims.inrep);
    dims.inrep = static_cast<uint16_t>(dims.inrep >> rshin);
    const int lshout = p - rshin;
    if (lshout > 0) {
      dims.gcd = static_cast<uint16_t>(std::max(dims.gcd >> lshout, 1));
      dims.outrep = static_cast<uint16_t>(dims.outrep << lshout);
    }
  }
  return p;
}

int buildHScalerPhase1(hscaler_dimensions& dims, int options, hscaler_resource_info& hresinfo) {
  hresinfo.options = options;
  // Saved before plan_shrink can reduce dims.inwid; the shrink builder configures the pre-shrink
  // from this full width.
  hresinfo.inwid = dims.inwid;
  hresinfo.preshrink_log2 = 0;
  hresinfo.shrink_K = 0;
  int w = dims.outwid;
  if (checkIfUnity(dims, &hresinfo.ugp, options)) {
    hresinfo.scaler_mode = mode_unity;
    hresinfo.hscaler_mem = UNITY_HSCALER_MEM;
  } else if (dims.scale_frac <= ONE_32) {
    hresinfo.scaler_mode = mode_zoom;
    const unsigned int nvecs = (static_cast<unsigned int>(dims.outwid) + 127) / 128;
    const unsigned int vparm_per_vec =
        ((options & opts_CUBIC) && !(options & opts_XINTERLEAVE2)) ? 5 : 2;
    hresinfo.hscaler_mem = find_hscalerdesc_size(nvecs + 5, vparm_per_vec * nvecs + 1);
  } else {
    hresinfo.scaler_mode = mode_shrink;
    plan_shrink(dims, options, hresinfo);
    // The pre-shrunk row is written to the output row and shrunk there in place, so the buffer
    // must hold the wider of the two.
    if (hresinfo.preshrink_log2 != 0) w = std::max(dims.outwid, dims.inwid);
  }
  hresinfo.vzoom_buflen = round_up_to_mulNVEC(static_cast<unsigned int>(w));
  hresinfo.vshrink_buflen = round_up_to_mulNVEC(static_cast<unsigned int>(dims.inwid));
  return res_OK;
}

void fill_common_fields(HScalerDesc& desc, const hscaler_dimensions& dims,
                        const desc_common_fields& f) {
  desc.dims = dims;
  desc.options = f.options;
  desc.inwid = static_cast<uint32_t>(dims.inwid);
  desc.mem_outwid = round_up_to_mulNVEC(static_cast<unsigned int>(f.outwid));
  desc.loop_count = f.loop_count;
  desc.edge_pad = (f.options & opts_PAD_80) ? 0x80 : 0;
  // The shrink builder calls configPrescaler after this function, so the order matters when there
  // is a pre-shrink.
  desc.preshrink_log2 = 0;
  desc.n_actions = f.n_actions;
  desc.length = f.length;
}

int buildHScalerPhase2(const hscaler_dimensions& dims, const hscaler_resource_info& hresinfo,
                       void* mem, unsigned int len_bytes) {
  switch (hresinfo.scaler_mode) {
    case mode_unity:
      // build_unity_scaler is not given the length, so the size is checked here.
      if (len_bytes < UNITY_HSCALER_MEM) return res_BADMEMBUF;
      return build_unity_scaler(dims, hresinfo.ugp, mem, hresinfo.options);
    case mode_zoom: return build_zoom_scaler(dims, mem, len_bytes, hresinfo.options);
    case mode_shrink: return build_shrink_scaler(dims, hresinfo, mem, len_bytes);
  }
  return res_INTERNAL_ERR;
}

int buildHScaler(int inwid, int outwid, float scale, float leftphase, void* mem,
                 unsigned int len_bytes, int options) {
  hscaler_dimensions dims;
  const int r = analyzeHScale(dims, inwid, outwid, scale, leftphase, options);
  if (r != res_OK) return r;
  hscaler_resource_info hresinfo;
  buildHScalerPhase1(dims, options, hresinfo);
  // Phase 1's result needs no check, since it returns only res_OK; a buffer that is too small is
  // reported from here.
  return buildHScalerPhase2(dims, hresinfo, mem, len_bytes);
}

const action_select* row_exec2_unity_simplecopy(const HScalerDesc* descp, const uint8_t* inp0,
                                                const uint8_t* inp1, uint8_t* outp0,
                                                uint8_t* outp1) {
  const auto w = static_cast<size_t>(descp->dims.outwid);
  std::memcpy(outp0, inp0, w);
  if (outp1 != outp0) std::memcpy(outp1, inp1, w);
  return nullptr;
}

}  // namespace zeb_scaler
