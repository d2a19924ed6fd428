#pragma once

// Row executors of the three program families.

#include "hscaler/zeb_hscaler.h"

namespace zeb_scaler {

template <InterpMode IMODE>
const action_select* row_exec2_unity(const HScalerDesc* descp, const uint8_t* inp0,
                                     const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

}  // namespace zeb_scaler
