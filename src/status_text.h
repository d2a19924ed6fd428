#pragma once

// Sentences for the library's status codes, one function per code family.
// The plane operations number their codes per function, so a code is read
// with the family (and operation) of the call that returned it. Every code a
// call can return has its own sentence; 0 reads as success, and a code the
// family does not have says so. The texts are constant and never freed.
// The pipeline's codes have theirs beside them: pipeline_status_text in
// <lumora/pipeline.h>.

#include <lumora/post_proc/rgb_planar/frame_stage.h>

namespace Lumora {

// res_* of zebScalerDirect, zebScalerStaged, zebScalerParallel,
// scale_plane_mode and yuv420_scale; a positive value is a query's byte
// count.
const char* scaler_status_text(int result);

// The plane operations that return codes of their own.
enum class plane_op {
  copy,
  flip_horizontally,
  flip_vertically,
  transpose,
  rotate,
  white_balance,
  gamma_correction,
  frame_scaler,
  frame_scaler_get_scratch_params,
  rgb_planar_to_rgb_packed,
  rgb_packed_to_rgb_planar,
  yuv420_to_rgb_planar,
};
const char* plane_status_text(plane_op op, int code);

// The codes RgbPlanarProcessor::init and process return.
enum class processor_call { init, process };
const char* processor_status_text(processor_call call, int code);

// tensor_status: check_tensor_values, check_tensor, planes_to_tensor.
const char* tensor_status_text(int code);

// The processor's frame: which stage stopped it, and what its frame_status
// code means in that stage.
const char* frame_stage_text(frame_stage_t stage);
const char* frame_status_text(frame_stage_t stage, int code);

}  // namespace Lumora
