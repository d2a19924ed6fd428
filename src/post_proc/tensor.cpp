/*
 * Validates a tensor's parameters, works out its strides and byte size, and turns a conversion
 * request into a job for the row kernels. Value checks run before the geometry is resolved,
 * because the geometry code takes the element type and layout as already valid. The two public
 * checks and the conversion share these same steps, so they refuse the same parameters with the
 * same codes. The conversion then tests the pointers, fills the job in the tensor's channel order
 * and hands it to the active kernel set, so nothing is written unless every check has passed.
 */
#include "post_proc/tensor.h"

#include <cmath>
#include <cstdint>

#include "post_proc/frame_kernels.h"
#include "post_proc/tensor_job.h"
#include "utils/buffer_utils.h"

namespace Lumora {

namespace {

constexpr tensor_check_t passed = {tensor_ok, ""};

// The quantize flag matters only for u8: i8 quantizes regardless of it, and the float types ignore
// it.
bool quantizes(const tensor_params_t& p) {
  return p.dtype == tensor_dtype::i8 || (p.dtype == tensor_dtype::u8 && p.quantize);
}

// An enum class can hold a value outside its enumerators after a cast, and tensor_element_size
// would give such a value size 1 through its default case.
bool known_dtype(tensor_dtype d) {
  return d == tensor_dtype::u8 || d == tensor_dtype::i8 || d == tensor_dtype::f16 ||
         d == tensor_dtype::f32;
}

// The quantized type's range.
void quantized_range(tensor_dtype d, int& lo, int& hi) {
  lo = d == tensor_dtype::i8 ? -128 : 0;
  hi = d == tensor_dtype::i8 ? 127 : 255;
}

// a * b + c in size_t, false when it does not fit.
bool mul_add(size_t a, size_t b, size_t c, size_t& r) {
  // r may hold a wrapped value when this returns false, so callers must not use it then.
  return !__builtin_mul_overflow(a, b, &r) && !__builtin_add_overflow(r, c, &r);
}

// The geometry, or the code and reason it is refused for.
tensor_check_t resolve_geometry(const tensor_params_t& p, int width, int height,
                                tensor_geometry_t& g) {
  g = {};
  if (width <= 0 || height <= 0)
    return {tensor_bad_size, "the tensor's width and height must be positive"};
  const size_t e = tensor_element_size(p.dtype);
  const size_t per_row = p.layout == tensor_layout::chw ? 1 : 3;
  const size_t packed_row = e * per_row * static_cast<size_t>(width);
  const size_t row_stride = p.row_stride ? p.row_stride : packed_row;
  if (row_stride < packed_row || row_stride % e != 0)
    return {tensor_bad_stride,
            "the row stride must hold a row of elements and be a multiple of the element size"};
  size_t plane = 0;  // from a plane's first element to the end of its last
  // The last row counts only its elements, not its padding. For u8 chw, width 5, height 2 and
  // stride 8, a plane is 8 * 1 + 5 = 13 bytes.
  if (!mul_add(row_stride, static_cast<size_t>(height) - 1, packed_row, plane))
    return {tensor_bad_size, "the tensor is larger than memory"};
  size_t plane_stride = 0;
  size_t bytes = plane;
  if (p.layout == tensor_layout::chw) {
    plane_stride = p.plane_stride;
    if (plane_stride == 0 &&
        __builtin_mul_overflow(row_stride, static_cast<size_t>(height), &plane_stride))
      return {tensor_bad_size, "the tensor is larger than memory"};
    // Comparing with plane rather than with height full strides lets the next plane begin inside
    // the last row's padding: 13 is accepted in the example above, though the default is 16.
    if (plane_stride < plane || plane_stride % e != 0)
      return {tensor_bad_stride,
              "the plane stride must hold a plane of rows and be a multiple of the element size"};
    // Two whole plane strides plus the last plane's extent: 2 * 16 + 13 = 45 bytes with the
    // default stride.
    if (!mul_add(plane_stride, 2, plane, bytes))
      return {tensor_bad_size, "the tensor is larger than memory"};
  }
  if (bytes > static_cast<size_t>(PTRDIFF_MAX))
    return {tensor_bad_size, "the tensor is larger than memory"};
  // g is filled only here, so every refusal above leaves it all zeros.
  g = {row_stride, plane_stride, bytes};
  return passed;
}

}  // namespace

size_t tensor_element_size(tensor_dtype dtype) {
  switch (dtype) {
    case tensor_dtype::f32: return 4;
    case tensor_dtype::f16: return 2;
    default: return 1;
  }
}

tensor_check_t check_tensor_values(const tensor_params_t& p) {
  if (!known_dtype(p.dtype))
    return {tensor_bad_dtype, "the element type must be one of u8, i8, f16 and f32"};
  if (p.layout != tensor_layout::chw && p.layout != tensor_layout::hwc)
    return {tensor_bad_layout, "the layout must be chw or hwc"};
  for (int c = 0; c < 3; ++c) {
    if (!std::isfinite(p.mean[c])) return {tensor_bad_mean, "every mean must be a finite number"};
    // Written as a negated conjunction so that NaN, infinity, zero and negative values all fail;
    // std is later a divisor.
    if (!(std::isfinite(p.std[c]) && p.std[c] > 0.0f))
      return {tensor_bad_std, "every std must be a positive finite number"};
  }
  if (quantizes(p)) {
    if (!(std::isfinite(p.qscale) && p.qscale > 0.0f))
      return {tensor_bad_qscale, "the quantization scale must be a positive finite number"};
    int lo = 0;
    int hi = 0;
    quantized_range(p.dtype, lo, hi);
    if (p.zero_point < lo || p.zero_point > hi)
      return {tensor_bad_zero_point, p.dtype == tensor_dtype::i8
                                         ? "the zero point of an i8 tensor must be within -128..127"
                                         : "the zero point of a u8 tensor must be within 0..255"};
  }
  return passed;
}

tensor_check_t check_tensor(const tensor_params_t& params, int width, int height) {
  const tensor_check_t values = check_tensor_values(params);
  if (values.code != tensor_ok) return values;
  tensor_geometry_t g;
  return resolve_geometry(params, width, height, g);
}

tensor_geometry_t tensor_geometry(const tensor_params_t& params, int width, int height) {
  tensor_geometry_t g{};
  // The geometry's code can be dropped because g is still zero after a refusal.
  if (check_tensor_values(params).code == tensor_ok) resolve_geometry(params, width, height, g);
  return g;
}

int planes_to_tensor(const uint8_t* const planes[3], int in_stride, int width, int height,
                     const tensor_params_t& params, void* out) {
  const tensor_check_t values = check_tensor_values(params);
  if (values.code != tensor_ok) return values.code;
  tensor_geometry_t g;
  const tensor_check_t geometry = resolve_geometry(params, width, height, g);
  if (geometry.code != tensor_ok) return geometry.code;
  // Comparing the signed stride with the width also rejects negative strides, so bottom-up images
  // cannot be passed this way.
  if (!planes || !planes[0] || !planes[1] || !planes[2] || in_stride < width)
    return tensor_bad_input;
  if (!out || !is_aligned(out, tensor_element_size(params.dtype))) return tensor_bad_output;

  tensor_job_t j{};
  j.dtype = params.dtype;
  j.layout = params.layout;
  j.quantize = quantizes(params);
  j.width = width;
  j.height = height;
  // With bgr, tensor channel 0 reads planes[2] and channel 2 reads planes[0]. mean and std are
  // copied unswapped below, since they already follow the tensor's order.
  for (int c = 0; c < 3; ++c) j.in[c] = planes[params.bgr ? 2 - c : c];
  j.in_stride = in_stride;
  for (int c = 0; c < 3; ++c) {
    j.mean[c] = params.mean[c];
    j.std[c] = params.std[c];
  }
  j.qscale = params.qscale;
  int lo = 0;
  int hi = 0;
  quantized_range(params.dtype, lo, hi);
  // For i8 with zero point 10 the bounds are -138 and 117: a rounded quotient of 200 is clamped to
  // 117, and adding 10 gives 127, the type's maximum.
  j.lo = static_cast<float>(lo - params.zero_point);
  j.hi = static_cast<float>(hi - params.zero_point);
  j.zero_point = params.zero_point;
  j.out = static_cast<uint8_t*>(out);
  j.row_stride = static_cast<ptrdiff_t>(g.row_stride);
  j.plane_stride = static_cast<ptrdiff_t>(g.plane_stride);
  active_frame_kernels().tensor(j);
  return tensor_ok;
}

}  // namespace Lumora
