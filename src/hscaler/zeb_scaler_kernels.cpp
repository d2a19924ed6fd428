// The install functions and the vertical routine's choice take the kernel
// set that is active when the call starts.

#include "hscaler/zeb_scaler_kernels.h"

#include "lumora_kernels.h"

namespace zeb_scaler {

namespace kv_portable {
extern const scaler_kernels_t scaler_kernels;
}
#if LUMORA_AVX2_KERNELS
namespace kv_avx2 {
extern const scaler_kernels_t scaler_kernels;
}
#endif

const scaler_kernels_t& active_scaler_kernels() {
#if LUMORA_AVX2_KERNELS
  if (Lumora::avx2_kernels_in_use()) return kv_avx2::scaler_kernels;
#endif
  return kv_portable::scaler_kernels;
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
