// The frame operations' kernel tables, assembled from each kernel set's parts.

#include "post_proc/frame_kernels.h"

#include "utils/kernel_sets.h"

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
  void rgb_unpack_impl(int width, int height, int in_stride, int out_stride, const uint8_t* in, \
                       const RgbPlanarPtrs& out_ptrs);                                        \
  void tensor_impl(const tensor_job_t& job);                                                  \
  const frame_kernels_t frame_kernels = {&transform_kernels, white_balance_impl,              \
                                         gamma_correction_impl, rgb_pack_impl,                \
                                         rgb_unpack_impl, tensor_impl};                       \
  }

namespace Lumora {

// The list macro hands over a bare set name, which is pasted onto the prefix here, so portable
// becomes namespace kv_portable.
#define LUMORA_DECLARE_SET_FRAME_KERNELS(set) LUMORA_DECLARE_FRAME_KERNELS(kv_##set)
// Each set on the list gets its declarations and its own filled table. The initializers are
// positional, so their order must match the fields of frame_kernels_t. A set added to the list
// must define every declared part in its namespace, or linking fails.
LUMORA_FOR_EACH_KERNEL_SET(LUMORA_DECLARE_SET_FRAME_KERNELS)
#undef LUMORA_DECLARE_SET_FRAME_KERNELS

const frame_kernels_t& active_frame_kernels() {
  // The set is asked for on every call and not cached here. The returned table has static storage,
  // so a caller that keeps the reference stays with one set throughout.
  switch (active_kernel_set()) {
#define LUMORA_FRAME_KERNELS_CASE(set) \
  case kset_##set:                     \
    return kv_##set::frame_kernels;
    // Cases and tables come from the same list, so no case can name a table that was not declared.
    LUMORA_FOR_EACH_KERNEL_SET(LUMORA_FRAME_KERNELS_CASE)
#undef LUMORA_FRAME_KERNELS_CASE
    default:
      // A value without a case gets the portable table, so portable has to stay on the list for
      // this to compile.
      return kv_portable::frame_kernels;
  }
}

}  // namespace Lumora
