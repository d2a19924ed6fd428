#pragma once

// The vertical routines: each drives a whole image through the horizontal
// row function. vrange, when given, selects output rows [vrange[0], vrange[1]).

#include "hscaler/zeb_hscaler.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

int do_vunity(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf);
int do_vshrink(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf);
int do_vzoom_bilinear(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf);
int do_vzoom_cubic(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf);

LUMORA_KERNELS_END
}  // namespace zeb_scaler

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

// Vertical zoom kernels: width output bytes (whole vectors and one partial
// store) from rows readable up to width rounded up to 128. Bilinear phases
// are sixty-fourths; cubic weights are one word of four negated 7-bit
// weights (byte k weighs row k).
void vscale_one_row_2tap(int width, int phase, const uint8_t* inp0, const uint8_t* inp1,
                         uint8_t* outp);
void vscale_two_row_2tap(int width, int phase0, int phase1, const uint8_t* inp0,
                         const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);
void vscale_one_row_4tap(int width, uint32_t weights, const uint8_t* inp0, const uint8_t* inp1,
                         const uint8_t* inp2, const uint8_t* inp3, uint8_t* outp);
void vscale_two_row_4tap(int width, uint32_t weightsA, uint32_t weightsB, const uint8_t* inp0,
                         const uint8_t* inp1, const uint8_t* inp2, const uint8_t* inp3,
                         uint8_t* outpA, uint8_t* outpB);

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local
