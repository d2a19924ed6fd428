#pragma once

// Network tensors from three uint8 planes: normalized float32, float16, or
// quantized int8 / uint8 elements, in channel planes (CHW) or interleaved
// (HWC), channels in RGB or BGR order.
//
// The values, per tensor channel c with m = mean[c], s = std[c] and x the
// uint8 sample, each step one IEEE single-precision operation rounded to
// nearest even (no fused multiply-add, no reciprocal for a division):
//   f32: y = ((x / 255.0f) - m) / s
//   f16: y rounded to binary16, nearest even; subnormals kept, values beyond
//        the largest half (65520 and up in magnitude) become infinity
//   i8, u8 with quantize: q = saturate(round_half_even(y / qscale) + zero_point),
//        y / qscale one float32 division, saturated to the type's range
//   u8 without quantize: x itself (mean and std unused, though still checked)
// qscale and zero_point are used, and checked, only when quantizing.
// mean and std are given in the tensor's channel order (for BGR: B, G, R).

#include <cstddef>
#include <cstdint>

namespace Lumora {

enum class tensor_dtype { u8, i8, f16, f32 };
enum class tensor_layout { chw, hwc };

struct tensor_params_t {
  tensor_dtype dtype = tensor_dtype::f32;
  tensor_layout layout = tensor_layout::chw;
  bool bgr = false;  // tensor channel 0 is the blue plane, 2 the red one
  float mean[3] = {0.0f, 0.0f, 0.0f};
  float std[3] = {1.0f, 1.0f, 1.0f};
  bool quantize = false;  // u8 only: quantized values instead of the samples; i8 always is
  float qscale = 1.0f;    // positive and finite
  int zero_point = 0;     // within the element type
  // Bytes from one tensor row to the next (0: the row's elements, packed)
  // and, for CHW, from one channel plane to the next (0: height rows). Both
  // multiples of the element size; a row or plane must not overlap the next.
  size_t row_stride = 0;
  size_t plane_stride = 0;
  bool operator==(const tensor_params_t&) const = default;
};

// The codes the checks and the conversion return; 0 is success.
enum tensor_status : int {
  tensor_ok = 0,
  tensor_bad_dtype = 1,
  tensor_bad_layout = 2,
  tensor_bad_mean = 3,
  tensor_bad_std = 4,
  tensor_bad_qscale = 5,
  tensor_bad_zero_point = 6,
  tensor_bad_size = 7,     // width or height not positive, or the tensor beyond memory
  tensor_bad_stride = 8,   // a tensor stride too small or not a multiple of the element size
  tensor_bad_input = 9,    // a null plane, or an input stride below the width
  tensor_bad_output = 10,  // a null output, or one not aligned to the element size
};

struct tensor_check_t {
  int code;            // a tensor_status
  const char* reason;  // a readable sentence for the user; "" when code is 0
};

// Bytes of one element of the type.
size_t tensor_element_size(tensor_dtype dtype);

// The element values alone: dtype, layout, mean, std, qscale, zero_point.
[[nodiscard]] tensor_check_t check_tensor_values(const tensor_params_t& params);

// The values and the geometry of a width x height tensor.
[[nodiscard]] tensor_check_t check_tensor(const tensor_params_t& params, int width, int height);

// The strides in effect (the record's, or the packed ones for 0) and the
// bytes from the first element to the end of the last: the memory the
// tensor needs. All 0 when check_tensor refuses the geometry.
struct tensor_geometry_t {
  size_t row_stride;
  size_t plane_stride;  // CHW; for HWC the bytes of one row of elements
  size_t bytes;
};
tensor_geometry_t tensor_geometry(const tensor_params_t& params, int width, int height);

// Writes the width x height tensor of three uint8 planes (R, G, B; any
// address, `in_stride` bytes from one row to the next, exactly `width` bytes
// read per row) to `out`, which needs the element size's alignment. Only
// the tensor's elements are written: no row or plane padding, nothing past
// the last element. Returns check_tensor's code (or tensor_bad_input,
// tensor_bad_output) and writes nothing on failure.
[[nodiscard]] int planes_to_tensor(const uint8_t* const planes[3], int in_stride, int width,
                                   int height, const tensor_params_t& params, void* out);

}  // namespace Lumora
