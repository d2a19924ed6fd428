// The frame operations' kernel tables, assembled from each kernel set's parts.

#include "post_proc/frame_kernels.h"

#include "utils/kernel_sets.h"

// Each kernel set's parts, defined in its own namespace.
#define LUMORA_DEFINE_FRAME_KERNELS(set, ...)                                                     \
  namespace kv_##set {                                                                            \
    extern const frame_transform_kernels_t transform_kernels;                                     \
    void white_balance_impl(int width, int height, int in_stride, int out_stride,                 \
                            const white_balance_params_t& params, const uint8_t* in_buf,          \
                            uint8_t* out_buf);                                                    \
    void gamma_correction_impl(int width, int height, int in_stride, int out_stride,              \
                               const gamma_correction_params_t& params, const uint8_t* in_buf,    \
                               uint8_t* out_buf);                                                 \
    void rgb_pack_impl(int width, int height, int in_stride, int out_stride,                      \
                       const RgbPlanarPtrs& in_ptrs, uint8_t* out);                               \
    void rgb_unpack_impl(int width, int height, int in_stride, int out_stride, const uint8_t* in, \
                         const RgbPlanarPtrs& out_ptrs, int ahead_rows);                          \
    void tensor_impl(const tensor_job_t& job);                                                    \
    extern const frame_kernels_t frame_kernels = {&transform_kernels,    white_balance_impl,      \
                                                  gamma_correction_impl, rgb_pack_impl,           \
                                                  rgb_unpack_impl,       tensor_impl};            \
  }

namespace Lumora {

// Each expansion declares one set's kernels inside that set's kv_ namespace and gathers them into
// a frame_kernels table there, so the sets can share names without clashing at link time. The
// initializers fill frame_kernels_t by position: a new operation needs its declaration, its field
// and its initializer in matching places, and a last field left without an initializer would be a
// null pointer. The extern on the table gives it external linkage, which a const at namespace
// scope otherwise lacks. Only the address of transform_kernels is taken, so its definition can
// stay beside the flips and transposes.
LUMORA_FOR_EACH_KERNEL_SET(LUMORA_DEFINE_FRAME_KERNELS)
#undef LUMORA_DEFINE_FRAME_KERNELS

LUMORA_KERNEL_TABLE(frame_kernels_t, frame_kernels, active_frame_kernels)

}  // namespace Lumora
