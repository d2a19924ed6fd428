#pragma once

// Row executors of the three program families.

#include "hscaler/zeb_hscaler.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

template <InterpMode IMODE>
const action_select* row_exec2_unity(const HScalerDesc* descp, const uint8_t* inp0,
                                     const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

// For a unity program whose rows need no padding (output byte j is input
// byte j + offset for every j), that offset; -1 for any other program.
int64_t unity_copy_offset(const HScalerDesc& desc);

// Shrink executors: row_exec_shrink over a method class that fixes the
// row layout (two rows, or one row of two interleaved channels), whether
// the program has five taps and, for three or four, whether its weights are
// stored as byte pairs (HScalerDesc::shrink_pair_weights).
template <bool Kis5, bool Pairs = false>
struct row_exec_shrink_methods_2row;
template <bool Kis5, bool Pairs = false>
struct row_exec_shrink_methods_xinter2;

template <class FILMETHODS>
const action_select* row_exec_shrink(const HScalerDesc* descp, const uint8_t* inp0,
                                     const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

// The exact 2:1 shrink (descriptors with shrink_2to1.taps != 0), from the
// descriptor's shrink_2to1 record rather than the program.
const action_select* row_exec_shrink_2to1(const HScalerDesc* descp, const uint8_t* inp0,
                                          const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

// The exact 2x bilinear zoom (descriptors with zoom_x2.active != 0), from the
// descriptor's zoom_x2 record rather than the program.
const action_select* row_exec_zoom_x2(const HScalerDesc* descp, const uint8_t* inp0,
                                      const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

template <InterpMode IMODE>
const action_select* row_exec2_zoom(const HScalerDesc* descp, const uint8_t* inp0,
                                    const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

LUMORA_KERNELS_END

// Lanes per block of the stored zoom lane selection: byte 8k holds the
// first-tap window lane of lane 8k (from the action's extraction base), the
// other bytes of the block their lane's offset from it.
constexpr int ZOOM_SEL_BLOCK = 8;

// Cubic weights (a = -0.5) for the phases p/64, 7-bit, stored negated:
// row p = (-c0, -c1, -c2, -c3) for the taps at floor(x) - 1 ... floor(x) + 2.
extern const int8_t CubicScaleCoeffs[64][4];

}  // namespace zeb_scaler
