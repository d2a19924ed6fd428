// The install functions and the vertical routine's choice take the kernel
// set that is active when the call starts.

#include "hscaler/zeb_scaler_kernels.h"

#include "utils/kernel_sets.h"

namespace zeb_scaler {

LUMORA_KERNEL_TABLE(scaler_kernels_t, scaler_kernels, active_scaler_kernels)

int installFunctionPointersforZoom(HScalerDesc* descp) {
  return active_scaler_kernels().install_zoom(descp);
}

int installFunctionPointersforUnity(HScalerDesc* descp) {
  return active_scaler_kernels().install_unity(descp);
}

int installFunctionPointersforShrink(HScalerDesc* descp, int k) {
  return active_scaler_kernels().install_shrink(descp, k);
}

}  // namespace zeb_scaler
