// Set-up of the power-of-two pre-shrink and its installation in a
// horizontal descriptor.

#include <algorithm>

#include "hscaler/do_assert.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_kernels.h"
#include "hscaler/zeb_scaler_preshrink_funcs.h"

namespace zeb_scaler {

void preshrink_parms::setup(int preshrink_log2, int inwid, int preshrunk_wid, int options) {
  const int p = preshrink_log2;
  extend_flag = (options & opts_EXTEND) ? 1 : 0;
  pad_val = (options & opts_PAD_80) ? 0x80 : 0;
  const int x2 = (options & opts_XINTERLEAVE2) ? 1 : 0;
  output_vecs = static_cast<uint16_t>((preshrunk_wid + 127) >> 7);
  const int inwid_eff = inwid >> x2;
  int right_mode = extend_flag + 1;
  xdelt = 0;
  if (p == 0) {
    do_assert(inwid == preshrunk_wid);
    full_vec_ops = output_vecs;
    final_extra = 0;
  } else {
    const int block = NVEC << p;
    int full = inwid / block;
    int extra = inwid % block;
    // A complete last group needs no right extension; a tail that reaches
    // into the block's last vector is read as a whole operation.
    if (extra != 0 && inwid_eff % (1 << p) == 0) {
      right_mode = 0;
      if (extra > block - NVEC) {
        ++full;
        extra = 0;
      }
    }
    if (p >= 2 && right_mode == 2) {
      const auto j = static_cast<uint32_t>((inwid_eff - 1) % (1 << p));
      xdelt = (p == 2 ? 0x03020100u : 0x07060504u) ^ (j * 0x01010101u);
    }
    full_vec_ops = static_cast<uint16_t>(full);
    final_extra = static_cast<uint16_t>(extra);
  }
  if (final_extra == 0) right_mode = 0;
  extend_flag_R = static_cast<uint8_t>(right_mode);
  dealn = x2 ? -2 : -1;
}

void configPrescaler(HScalerDesc& descp, int options, int pslog2, int inwid) {
  do_assert(pslog2 >= 0 && pslog2 <= 3);
  descp.inwid = static_cast<uint32_t>(inwid);
  // A row buffer first receives the pre-shrunk row, then the shrunk row over
  // it; an output that reaches past the image can be the wider of the two.
  descp.mem_outwid =
      round_up_to_mulNVEC(static_cast<unsigned int>(std::max(descp.dims.inwid, descp.dims.outwid)));
  descp.ps_parms.setup(pslog2, inwid, descp.dims.inwid, options);
  descp.preshrink_log2 = static_cast<uint8_t>(pslog2);
  descp.hprescaler_fp = active_scaler_kernels().preshrink[pslog2];
}

void detachPrescaler(HScalerDesc& descp) {
  descp.inwid = static_cast<uint32_t>(descp.dims.inwid);
  descp.preshrink_log2 = 0;
  descp.fullrow_exec_func = descp.row_exec_func;
}

}  // namespace zeb_scaler
