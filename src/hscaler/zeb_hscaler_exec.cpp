// Choice of the row executor for a built descriptor.

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"

namespace zeb_scaler {

// Sets a descriptor's row executors from its options and, for shrinking, the tap count k, so the
// options must be filled in before these functions run. Interleaved mode is tested before cubic.
int installFunctionPointersforZoom(HScalerDesc* descp) {
  if (descp->options & opts_XINTERLEAVE2)
    descp->row_exec_func = row_exec2_zoom<imode_BILIN_X2>;
  else if (descp->options & opts_CUBIC)
    descp->row_exec_func = row_exec2_zoom<imode_CUBIC>;
  else
    descp->row_exec_func = row_exec2_zoom<imode_BILIN>;
  descp->fullrow_exec_func = descp->row_exec_func;
  return 0;
}

// Plain copies do not come here: build_unity_scaler sets their executor itself and returns first.
int installFunctionPointersforUnity(HScalerDesc* descp) {
  descp->row_exec_func = (descp->options & opts_XINTERLEAVE2) ? row_exec2_unity<imode_BILIN_X2>
                                                               : row_exec2_unity<imode_BILIN>;
  descp->fullrow_exec_func = descp->row_exec_func;
  return 0;
}

int installFunctionPointersforShrink(HScalerDesc* descp, int k) {
  // Three and four taps share an executor, since each action's code selects between them at run
  // time; five taps need their own instantiation.
  const bool five = k > 4;
  if (descp->options & opts_XINTERLEAVE2)
    descp->row_exec_func = five ? row_exec_shrink<row_exec_shrink_methods_xinter2<true>>
                                : row_exec_shrink<row_exec_shrink_methods_xinter2<false>>;
  else
    descp->row_exec_func = five ? row_exec_shrink<row_exec_shrink_methods_2row<true>>
                                : row_exec_shrink<row_exec_shrink_methods_2row<false>>;
  descp->fullrow_exec_func = descp->row_exec_func;
  return 0;
}

}  // namespace zeb_scaler
