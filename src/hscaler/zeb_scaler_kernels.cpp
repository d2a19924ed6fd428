// The install functions and the vertical routine's choice take the kernel
// set that is active when the call starts.

#include "hscaler/zeb_scaler_kernels.h"

#include "utils/kernel_sets.h"

namespace zeb_scaler {

// The extern is needed because a namespace-scope const otherwise has internal linkage; each set's
// table must be defined under this same kv_ namespace name.
#define LUMORA_DECLARE_SCALER_KERNELS(set) \
  namespace kv_##set {                      \
  extern const scaler_kernels_t scaler_kernels; \
  }
LUMORA_FOR_EACH_KERNEL_SET(LUMORA_DECLARE_SCALER_KERNELS)
#undef LUMORA_DECLARE_SCALER_KERNELS

const scaler_kernels_t& active_scaler_kernels() {
  switch (Lumora::active_kernel_set()) {
#define LUMORA_SCALER_KERNELS_CASE(set) \
  case Lumora::kset_##set:              \
    return kv_##set::scaler_kernels;
    // The same list generates declarations and cases, so a set added to it is selectable here
    // without further edits, provided its table exists. A value outside the list falls back to the
    // portable set.
    LUMORA_FOR_EACH_KERNEL_SET(LUMORA_SCALER_KERNELS_CASE)
#undef LUMORA_SCALER_KERNELS_CASE
    default:
      return kv_portable::scaler_kernels;
  }
}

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
