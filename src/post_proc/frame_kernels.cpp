// The frame operations' kernel tables, assembled from each kernel set's parts.

#include "post_proc/frame_kernels.h"

#include "lumora_kernels.h"

// Each kernel set's parts, defined in its own namespace.
#define LUMORA_DECLARE_FRAME_KERNELS(ns)                                                      \
  namespace ns {                                                                              \
  extern const frame_transform_kernels_t transform_kernels;                                   \
  void white_balance_impl(int width, int height, int in_stride, int out_stride,               \
                          const white_balance_params_t& params, const uint8_t* in_buf,        \
                          uint8_t* out_buf);                                                  \
  void gamma_correction_impl(int width, int height, int in_stride, int out_stride,            \
                             const gamma_correction_params_t& params, const uint8_t* in_buf,  \
                             uint8_t* out_buf);                                               \
  void rgb_pack_impl(int width, int height, int in_stride, int out_stride,                    \
                     const RgbPlanarPtrs& in_ptrs, uint8_t* out);                             \
  const frame_kernels_t frame_kernels = {&transform_kernels, white_balance_impl,              \
                                         gamma_correction_impl, rgb_pack_impl};               \
  }

namespace Lumora {

LUMORA_DECLARE_FRAME_KERNELS(kv_portable)
#if LUMORA_AVX2_KERNELS
LUMORA_DECLARE_FRAME_KERNELS(kv_avx2)
#endif

const frame_kernels_t& active_frame_kernels() {
#if LUMORA_AVX2_KERNELS
  if (avx2_kernels_in_use()) return kv_avx2::frame_kernels;
#endif
  return kv_portable::frame_kernels;
}

}  // namespace Lumora
