/*
 * Plane strides and buffers are checked first and a failing check's code is returned with nothing
 * written; otherwise the whole plane goes through the active kernel set in one call.
 */
#include "post_proc/white_balance.h"

#include "post_proc/frame_kernels.h"
#include "post_proc/plane_checks.h"

namespace Lumora {

int white_balance(int width, int height, int in_stride, int out_stride,
                  const white_balance_params_t& params, uint8_t* in_buf, uint8_t* out_buf) {
  const int failed = first_failed_plane_check(in_stride, out_stride, in_buf, out_buf);
  if (failed) return failed;
  active_frame_kernels().white_balance(width, height, in_stride, out_stride, params, in_buf,
                                       out_buf);
  return 0;
}

}  // namespace Lumora
