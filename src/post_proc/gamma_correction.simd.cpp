// The gamma look-up of one plane, for one kernel set.

#include "post_proc/gamma_correction.h"
#include "utils/kernel_variant.h"
#include "utils/vector/piece_lut.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

void gamma_correction_impl(int width, int height, int in_stride, int out_stride,
                           const gamma_correction_params_t& params, const uint8_t* in_buf,
                           uint8_t* out_buf) {
  const PieceLut lut(params.lut);
  map_pieces<zeb_scaler::VReg>(width, height, in_stride, out_stride, in_buf, out_buf,
                               [&lut](zeb_scaler::VReg x) { return lut.lookup(x); });
}

LUMORA_KERNELS_END
}  // namespace Lumora
