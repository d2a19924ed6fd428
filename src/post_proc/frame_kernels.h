#pragma once

// The kernels behind the frame operations, one table per kernel set
// (utils/kernel_sets.h); the checking entry points run the active set's.

#include <cstdint>

#include "post_proc/gamma_correction.h"
#include "post_proc/white_balance.h"

namespace Lumora {

class RgbPlanarPtrs;
struct tensor_job_t;

typedef void (*plane_kernel_fp)(int width, int height, int in_stride, int out_stride,
                                uint8_t* in_buf, uint8_t* out_buf);

struct frame_transform_kernels_t {
  plane_kernel_fp copy;
  plane_kernel_fp flip_horizontally;
  plane_kernel_fp flip_vertically;
  plane_kernel_fp transpose;
  plane_kernel_fp transpose_mirror_rows;   // rotation by 90 degrees clockwise
  plane_kernel_fp transpose_reverse_rows;  // rotation by 270 degrees clockwise
  plane_kernel_fp rotate_180;
};

struct frame_kernels_t {
  const frame_transform_kernels_t* transforms;
  void (*white_balance)(int width, int height, int in_stride, int out_stride,
                        const white_balance_params_t& params, const uint8_t* in_buf,
                        uint8_t* out_buf);
  void (*gamma_correction)(int width, int height, int in_stride, int out_stride,
                           const gamma_correction_params_t& params, const uint8_t* in_buf,
                           uint8_t* out_buf);
  void (*rgb_pack)(int width, int height, int in_stride, int out_stride,
                   const RgbPlanarPtrs& in_ptrs, uint8_t* out);
  // While row j is split, row j + ahead_rows (0: none; inside the frame) is
  // fetched into the cache over the same bytes.
  void (*rgb_unpack)(int width, int height, int in_stride, int out_stride, const uint8_t* in,
                     const RgbPlanarPtrs& out_ptrs, int ahead_rows);
  void (*tensor)(const tensor_job_t& job);
};

// The set for calls starting now: the fastest the processor runs, unless
// another is forced.
const frame_kernels_t& active_frame_kernels();

}  // namespace Lumora
