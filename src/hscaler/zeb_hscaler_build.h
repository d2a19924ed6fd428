#pragma once

// Builders of the three program families, called by buildHScalerPhase2.

#include "hscaler/zeb_hscaler.h"

namespace zeb_scaler {

// Fields every builder fills once its program is written.
struct desc_common_fields {
  int outwid;
  unsigned int options;
  uint16_t loop_count;
  int n_actions;
  unsigned int length;
};
void fill_common_fields(HScalerDesc& desc, const hscaler_dimensions& dims,
                        const desc_common_fields& f);

int build_zoom_scaler(const hscaler_dimensions& dims, void* mem, unsigned int len_bytes,
                      int options);
// First-tap window lane (relative to base, clamped to 0..255) and 6-bit phase
// of each of the 128 lanes of the output vector whose lane 0 lies at f22
// (input bytes in 10.22, s22 the rounded step per lane or lane pair).
void find_select_phase(int64_t f22, int64_t base, uint32_t s22, bool xinterleave, uint8_t* sel,
                       uint8_t* ph);

int build_unity_scaler(const hscaler_dimensions& dims, const unity_gain_parms& uparms, void* mem,
                       int options);

// Straight copy of each row's first outwid bytes (unity without crops).
const action_select* row_exec2_unity_simplecopy(const HScalerDesc* descp, const uint8_t* inp0,
                                                const uint8_t* inp1, uint8_t* outp0,
                                                uint8_t* outp1);

// How much program a shrink needs: its filter operations (one per input
// vector the outputs reach) and action slots. Planning reserves this much,
// so that every planned shrink builds.
struct shrink_program_extent {
  int64_t n_filter_ops;
  int64_t action_slots;
  int vecs_per_filterop;
};
// False when the ratio has no shrink filter (outside (1, 2.75)).
bool find_shrink_program_extent(const hscaler_dimensions& dims, int options,
                                shrink_program_extent& extent);

int build_shrink_scaler(const hscaler_dimensions& dims, const hscaler_resource_info& hresinfo,
                        void* mem, unsigned int len_bytes);

}  // namespace zeb_scaler
