// The pre-shrink row functions of one kernel set, and the reader of a
// row's last, partial group.

#include "hscaler/zeb_scaler_preshrink_funcs.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

template <int P>
Vect1024 do_read_last(const preshrink_parms& ctx, Vect1024& vL, const uint8_t* vinp, int extra) {
  return ctx.dealn == -2 ? preshrink_filter<P, 2>::run_last(ctx, vL, vinp, extra)
                         : preshrink_filter<P, 1>::run_last(ctx, vL, vinp, extra);
}

template Vect1024 do_read_last<2>(const preshrink_parms&, Vect1024&, const uint8_t*, int);
template Vect1024 do_read_last<3>(const preshrink_parms&, Vect1024&, const uint8_t*, int);

const hprescaler_funcp psptrs[4] = {hprescale_func<0>, hprescale_func<1>, hprescale_func<2>,
                                    hprescale_func<3>};

LUMORA_KERNELS_END
}  // namespace zeb_scaler
