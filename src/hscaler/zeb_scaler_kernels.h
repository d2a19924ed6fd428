#pragma once

// One kernel set of the scaler: the executors the install functions put in a
// descriptor, the pre-shrink row functions and the vertical routines. The
// library carries a portable set and the sets of its target architecture
// (utils/kernel_sets.h); all give the same bytes.

#include "hscaler/zeb_hscaler.h"

namespace zeb_scaler {

struct scaler_kernels_t {
  int (*install_zoom)(HScalerDesc* descp);
  int (*install_unity)(HScalerDesc* descp);
  int (*install_shrink)(HScalerDesc* descp, int k);
  const hprescaler_funcp* preshrink;  // indexed by the pre-shrink's log2, 0 to 3
  vscaler_fp vunity;
  vscaler_fp vshrink;
  vscaler_fp vzoom_bilinear;
  vscaler_fp vzoom_cubic;
};

// The set for calls starting now: the fastest the processor runs, unless
// another is forced.
const scaler_kernels_t& active_scaler_kernels();

}  // namespace zeb_scaler
