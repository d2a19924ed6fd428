// The scaler's kernel table of this kernel set: choice of the row executor
// for a built descriptor, and the set's pre-shrink and vertical routines.

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_kernels.h"
#include "hscaler/zeb_scaler_preshrink_funcs.h"
#include "hscaler/zeb_vscaler.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
// Publishes one kernel set's entry points as a table of function pointers. The three install
// functions are local to this set and reached through scaler_kernels; each reads fields the
// builder has already put in the descriptor and points both row executor fields at the same
// function.
LUMORA_KERNELS_BEGIN

namespace {

// The zoom_x2 executor is tried only after the interleaved and cubic modes; build_zoom_scaler
// marks it active just for a step of exactly half a sample in neither mode.
int install_zoom(HScalerDesc* descp) {
  if (descp->options & opts_XINTERLEAVE2)
    descp->row_exec_func = row_exec2_zoom<imode_BILIN_X2>;
  else if (descp->options & opts_CUBIC)
    descp->row_exec_func = row_exec2_zoom<imode_CUBIC>;
  else if (descp->zoom_x2.active)
    descp->row_exec_func = row_exec_zoom_x2;
  else
    descp->row_exec_func = row_exec2_zoom<imode_BILIN>;
  descp->fullrow_exec_func = descp->row_exec_func;
  return 0;
}

int install_unity(HScalerDesc* descp) {
  descp->row_exec_func = (descp->options & opts_XINTERLEAVE2) ? row_exec2_unity<imode_BILIN_X2>
                                                              : row_exec2_unity<imode_BILIN>;
  descp->fullrow_exec_func = descp->row_exec_func;
  return 0;
}

// The 2:1 executor is tested before the interleave option, so it takes five-tap rows of either
// layout. For k up to 4, shrink_pair_weights must match how the weights were stored: both forms
// read groups of equal size but in a different order.
int install_shrink(HScalerDesc* descp, int k) {
  const bool five = k > 4;
  if (five && descp->shrink_2to1.taps != 0)
    descp->row_exec_func = row_exec_shrink_2to1;
  else if (five)
    descp->row_exec_func = (descp->options & opts_XINTERLEAVE2)
                               ? row_exec_shrink<row_exec_shrink_methods_xinter2<true>>
                               : row_exec_shrink<row_exec_shrink_methods_2row<true>>;
  else if (descp->options & opts_XINTERLEAVE2)
    descp->row_exec_func = descp->shrink_pair_weights
                               ? row_exec_shrink<row_exec_shrink_methods_xinter2<false, true>>
                               : row_exec_shrink<row_exec_shrink_methods_xinter2<false>>;
  else
    descp->row_exec_func = descp->shrink_pair_weights
                               ? row_exec_shrink<row_exec_shrink_methods_2row<false, true>>
                               : row_exec_shrink<row_exec_shrink_methods_2row<false>>;
  descp->fullrow_exec_func = descp->row_exec_func;
  return 0;
}

}  // namespace

// The explicit extern gives this const external linkage, which it would otherwise lack. Entries
// are positional, so their order must follow scaler_kernels_t.
extern const scaler_kernels_t scaler_kernels = {
    install_zoom, install_unity, install_shrink,    psptrs,
    do_vunity,    do_vshrink,    do_vzoom_bilinear, do_vzoom_cubic,
};

LUMORA_KERNELS_END
}  // namespace zeb_scaler
