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

int build_unity_scaler(const hscaler_dimensions& dims, const unity_gain_parms& uparms, void* mem,
                       int options);

// Straight copy of each row's first outwid bytes (unity without crops).
const action_select* row_exec2_unity_simplecopy(const HScalerDesc* descp, const uint8_t* inp0,
                                                const uint8_t* inp1, uint8_t* outp0,
                                                uint8_t* outp1);

}  // namespace zeb_scaler
