// The 4:2:0 kernel table, one entry per kernel set.

#include "post_proc/yuv420_kernels.h"

#include "utils/kernel_sets.h"

// Declares one set's conversion function, defined in that set's own build of the kernel source,
// and wraps it in a constant table within the set's namespace. The signature must stay equal to
// yuv420_to_rgb_kernel_fp.
#define LUMORA_DECLARE_YUV420_KERNELS(set)                                                    \
  namespace kv_##set {                                                                        \
  void yuv420_to_rgb_planar_impl(const yuv420_frame_t& in, const yuv_to_rgb_terms_t& terms,   \
                                 uint8_t* const out[3], uint32_t out_stride);                 \
  const yuv420_kernels_t yuv420_kernels = {yuv420_to_rgb_planar_impl};                        \
  }

namespace Lumora {

LUMORA_FOR_EACH_KERNEL_SET(LUMORA_DECLARE_YUV420_KERNELS)
#undef LUMORA_DECLARE_YUV420_KERNELS

const yuv420_kernels_t& active_yuv420_kernels() {
  switch (active_kernel_set()) {
#define LUMORA_YUV420_KERNELS_CASE(set) \
  case kset_##set:                      \
    return kv_##set::yuv420_kernels;
    // One case per listed set; an id without a case falls back to the portable table.
    LUMORA_FOR_EACH_KERNEL_SET(LUMORA_YUV420_KERNELS_CASE)
#undef LUMORA_YUV420_KERNELS_CASE
    default:
      return kv_portable::yuv420_kernels;
  }
}

}  // namespace Lumora
