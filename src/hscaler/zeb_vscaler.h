#pragma once

// The vertical routines: each drives a whole image through the horizontal
// row function. vrange, when given, selects output rows [vrange[0], vrange[1]).

#include "hscaler/zeb_hscaler.h"

namespace zeb_scaler {

int do_vunity(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf);
int do_vshrink(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf);

}  // namespace zeb_scaler
