#pragma once

// Row executors of the three program families.

#include "hscaler/zeb_hscaler.h"

namespace zeb_scaler {

template <InterpMode IMODE>
const action_select* row_exec2_unity(const HScalerDesc* descp, const uint8_t* inp0,
                                     const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

// Shrink executors: row_exec_shrink over a method class that fixes the
// row layout (two rows, or one row of two interleaved channels) and whether
// the program has five taps.
template <bool Kis5>
struct row_exec_shrink_methods_2row;
template <bool Kis5>
struct row_exec_shrink_methods_xinter2;

template <class FILMETHODS>
const action_select* row_exec_shrink(const HScalerDesc* descp, const uint8_t* inp0,
                                     const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

}  // namespace zeb_scaler
