/*
 * Checks a plane's strides and alignment, then runs the active kernel set's table lookup over it;
 * a failed check leaves the output untouched.
 */
#include "post_proc/gamma_correction.h"

#include "post_proc/frame_kernels.h"
#include "post_proc/plane_checks.h"

namespace Lumora {

int gamma_correction(int width, int height, int in_stride, int out_stride,
                     const gamma_correction_params_t& params, uint8_t* in_buf, uint8_t* out_buf) {
  // Indexed by the failed check: 2, the output stride, returns 4.
  static constexpr int codes[] = {0, 3, 4, 9, 10};
  const int failed = first_failed_plane_check(in_stride, out_stride, in_buf, out_buf);
  if (failed) return codes[failed];
  active_frame_kernels().gamma_correction(width, height, in_stride, out_stride, params, in_buf,
                                          out_buf);
  return 0;
}

}  // namespace Lumora
