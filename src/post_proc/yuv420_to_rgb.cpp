/*
 * Checks the arguments of a YUV to RGB conversion, turns the chosen matrix and range into integer
 * terms, and hands both to the active kernel set. The two entry points differ in their input
 * checks and code numbers but share the output checks and the term derivation. The checks must
 * come first: the enums index the coefficient table, and the kernels take alignment and strides as
 * given.
 */
#include "post_proc/yuv420_to_rgb.h"

#include "hscaler/zeb_hscaler.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/yuv420_frame.h"
#include "post_proc/yuv420_kernels.h"
#include "post_proc/yuv_rows_to_rgb.h"
#include "utils/buffer_utils.h"
#include "utils/kernel_sets.h"
#include "utils/numeric_utils.h"

namespace Lumora {

LUMORA_KERNEL_TABLE(yuv420_kernels_t, yuv420_kernels, active_yuv420_kernels)

namespace {

struct chroma_coefficients {
  int u, v;
};

// [range][matrix][channel R, G, B]: the factors of u and v.
constexpr chroma_coefficients matrix_table[2][2][3] = {
    {{{0, 409}, {-100, -208}, {516, 0}}, {{0, 459}, {-55, -136}, {541, 0}}},
    {{{0, 359}, {-88, -183}, {454, 0}}, {{0, 403}, {-48, -120}, {475, 0}}},
};

// Splits a factor into magnitude and flip mask: -100 becomes mul 100 with flip 0xFF00, and 409
// becomes mul 409 with flip 0.
yuv_chroma_term_t chroma_term(int a) {
  return {static_cast<uint16_t>(a < 0 ? -a : a), static_cast<uint16_t>(a < 0 ? 0xFF00 : 0)};
}

yuv_channel_terms_t channel_terms(chroma_coefficients a, bool limited) {
  const int luma_offset = limited ? 298 * 16 : 0;
  // Gathers everything that does not depend on a sample: the rounding 128, the chroma offsets of
  // 128 and the luma offset. For R in BT.601 limited, k = 128 - 128 x 409 - 4768 = -56992.
  int k = 128 - 128 * a.u - 128 * a.v - luma_offset;
  // A flipped sample enters the kernel as 255 - S, and a S = 255 a + |a| (255 - S), so the
  // constant 255 a has to be added here.
  if (a.u < 0) k += 255 * a.u;
  if (a.v < 0) k += 255 * a.v;
  // Integer division truncates toward zero, so a negative k is rounded down by hand to keep the
  // remainder in 0..255. For k = -56992, kq = -(57247 / 256) = -223 and kr = -56992 + 57088 = 96.
  const int kq = k >= 0 ? k / 256 : -((255 - k) / 256);
  return {chroma_term(a.u), chroma_term(a.v), static_cast<uint16_t>(kq),
          static_cast<uint16_t>(k - 256 * kq)};
}

yuv_to_rgb_terms_t conversion_terms(yuv_matrix_t matrix, yuv_range_t range) {
  const bool limited = range == LUMORA_YUV_LIMITED;
  yuv_to_rgb_terms_t t;
  // Range is the first index and matrix the second; both callers have already rejected values past
  // the table.
  for (int c = 0; c < 3; ++c) t.ch[c] = channel_terms(matrix_table[range][matrix][c], limited);
  t.limited = limited;
  return t;
}

bool size_in_scaler_range(uint32_t n) { return n >= 4 && n <= 65535; }

bool rows_valid(const yuv_rows_t& in) {
  const auto w = static_cast<uint32_t>(in.width);
  // Chroma rows are measured in their own samples: a 4:2:2 row of width 5 needs a stride covering
  // 3 bytes, a 4:4:4 row one covering 5.
  const uint32_t samples[3] = {w, in.full_chroma ? w : yuv420_chroma_width(w),
                               in.full_chroma ? w : yuv420_chroma_width(w)};
  for (int k = 0; k < 3; ++k)
    if (!in.planes[k] || !is_aligned(in.planes[k], zeb_scaler::NVEC) ||
        !yuv420_stride_valid(in.strides[k], samples[k]))
      return false;
  return true;
}

// The output frame's checks of both conversions: 1 its format or size, 2
// its stride or scanlines, 3 its address.
int output_check(const frame_params_t& out_params, const uint8_t* out, uint32_t w, uint32_t h) {
  if (out_params.format != LUMORA_FORMAT_RGB8_PLANAR || out_params.res.width != w ||
      out_params.res.height != h)
    return 1;
  if (!yuv420_stride_valid(out_params.stride, w) ||
      !is_pos_multiple(out_params.num_scanlines, zeb_scaler::NVEC) || out_params.num_scanlines < h)
    return 2;
  if (!is_aligned(out, zeb_scaler::NVEC)) return 3;
  return 0;
}

}  // namespace

int yuv420_to_rgb_planar(const yuv420_frame_t& in, const frame_params_t& out_params, uint8_t* out,
                         yuv_matrix_t matrix, yuv_range_t range) {
  if (yuv420_plane_count(in.layout) == 0) return 1;
  if (matrix >= LUMORA_YUV_MATRIX_MAX) return 2;
  if (range >= LUMORA_YUV_RANGE_MAX) return 3;
  if (!size_in_scaler_range(in.res.width) || !size_in_scaler_range(in.res.height)) return 4;
  if (!yuv420_planes_valid(in)) return 5;
  // Shifts the shared output codes 1 to 3 to 6 to 8, after the five input checks; the row
  // conversion below has four and gives 5 to 7.
  if (const int o = output_check(out_params, out, in.res.width, in.res.height); o != 0)
    return 5 + o;
  RgbPlanarPtrs planes(out, out_params);
  uint8_t* const rgb[3] = {planes[0], planes[1], planes[2]};
  active_yuv420_kernels().to_rgb_planar(in, conversion_terms(matrix, range), rgb,
                                        out_params.stride);
  return 0;
}

int yuv_rows_to_rgb_planar(const yuv_rows_t& in, const frame_params_t& out_params, uint8_t* out,
                           yuv_matrix_t matrix, yuv_range_t range) {
  if (matrix >= LUMORA_YUV_MATRIX_MAX) return 1;
  if (range >= LUMORA_YUV_RANGE_MAX) return 2;
  const auto w = static_cast<uint32_t>(in.width);
  const auto h = static_cast<uint32_t>(in.height);
  // The unsigned copies serve the range test and the later comparisons with the output's size.
  if (in.width < 0 || in.height < 0 || !size_in_scaler_range(w) || !size_in_scaler_range(h))
    return 3;
  if (!rows_valid(in)) return 4;
  if (const int o = output_check(out_params, out, w, h); o != 0) return 4 + o;
  RgbPlanarPtrs planes(out, out_params);
  uint8_t* const rgb[3] = {planes[0], planes[1], planes[2]};
  active_yuv420_kernels().rows_to_rgb_planar(in, conversion_terms(matrix, range), rgb,
                                             out_params.stride);
  return 0;
}

}  // namespace Lumora
