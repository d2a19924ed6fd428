/*
 * Runs single-plane operations over the R, G and B planes, and converts between planes and packed
 * triples. The adapters share one loop, which checks both formats and stops at the first plane
 * that fails. The two conversions check strides and alignment themselves, then call the kernel set
 * active at that moment; callers that go straight to the packing kernel must keep those rules on
 * their own.
 */
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"

#include "post_proc/frame_kernels.h"
#include "post_proc/frame_scaler.h"
#include "post_proc/plane_checks.h"
#include "utils/vector/piece.h"

namespace Lumora {

namespace {

// True when the format is a different one; the caller turns that into its own code.
bool log_if_not_rgb8_planar(const frame_params_t& params) {
  return params.format != LUMORA_FORMAT_RGB8_PLANAR;
}

// The adapters' common frame: both formats checked, then op(k) for the
// planes in order until one fails.
template <typename PlaneOp>
int for_each_plane(const frame_params_t& in_params, const frame_params_t& out_params, PlaneOp op) {
  if (log_if_not_rgb8_planar(in_params)) return 1;
  if (log_if_not_rgb8_planar(out_params)) return 2;
  for (int k = 0; k < 3; ++k) {
    const int r = op(k);
    // The operation's code goes out unchanged and does not tell which plane failed; the planes
    // after it are not touched.
    if (r != 0) return r;
  }
  return 0;
}

int dim(uint32_t v) { return static_cast<int>(v); }

}  // namespace

RgbPlanarPtrs::RgbPlanarPtrs(uint8_t* base, const frame_params_t& params) {
  // Formed in size_t: a plane larger than 4 GiB must not wrap onto a lower one.
  const size_t plane = static_cast<size_t>(params.num_scanlines) * params.stride;
  // Planes are spaced by num_scanlines, not by the visible height, so padding rows count: 128
  // scanlines of stride 256 put the planes at 0, 32768 and 65536.
  for (int k = 0; k < 3; ++k) ptrs_[k] = base + k * plane;
}

RgbPlanarPtrs RgbPlanarPtrs::operator+(int offset) const {
  RgbPlanarPtrs r = *this;
  // Taken by reference so that the pointers in the copy move; the original object keeps its own.
  for (uint8_t*& p : r.ptrs_) p += offset;
  return r;
}

// The input's size sets what is copied. From out_params come just the format and the stride, so
// the output planes must have room for the input's rows.
int copy_rgb_planar(const frame_params_t& in_params, const frame_params_t& out_params,
                    RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs) {
  return for_each_plane(in_params, out_params, [&](int k) {
    return copy(dim(in_params.res.width), dim(in_params.res.height), dim(in_params.stride),
                dim(out_params.stride), in_ptrs[k], out_ptrs[k]);
  });
}

int frame_scaler_rgb_planar(const frame_params_t& in_params, const frame_params_t& out_params,
                            RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs, uint8_t* scratch,
                            size_t scratch_size) {
  return frame_scaler_rgb_planar(in_params, out_params, in_ptrs, out_ptrs, scratch, scratch_size,
                                 scaler_edge::compliant);
}

int frame_scaler_rgb_planar(const frame_params_t& in_params, const frame_params_t& out_params,
                            RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs, uint8_t* scratch,
                            size_t scratch_size, scaler_edge edge) {
  // The planes run one after another, so the same scratch serves each in turn and needs the size
  // for one plane, not three.
  return for_each_plane(in_params, out_params, [&](int k) {
    return frame_scaler(dim(in_params.res.width), dim(in_params.res.height),
                        dim(out_params.res.width), dim(out_params.res.height),
                        dim(in_params.stride), dim(out_params.stride), in_ptrs[k], out_ptrs[k],
                        scratch, scratch_size, edge);
  });
}

int white_balance_rgb_planar(const frame_params_t& in_params, const frame_params_t& out_params,
                             const white_balance_params_t* wb_params, RgbPlanarPtrs& in_ptrs,
                             RgbPlanarPtrs& out_ptrs) {
  // wb_params must point to three entries, in plane order R, G, B.
  return for_each_plane(in_params, out_params, [&](int k) {
    return white_balance(dim(in_params.res.width), dim(in_params.res.height), dim(in_params.stride),
                         dim(out_params.stride), wb_params[k], in_ptrs[k], out_ptrs[k]);
  });
}

int gamma_correction_rgb_planar(const frame_params_t& in_params, const frame_params_t& out_params,
                                const gamma_correction_params_t* gamma_params,
                                RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs) {
  // As with white balance, gamma_params holds one entry per plane, so each colour can have its own
  // curve.
  return for_each_plane(in_params, out_params, [&](int k) {
    return gamma_correction(dim(in_params.res.width), dim(in_params.res.height),
                            dim(in_params.stride), dim(out_params.stride), gamma_params[k],
                            in_ptrs[k], out_ptrs[k]);
  });
}

int rotate_rgb_planar(const frame_params_t& in_params, const frame_params_t& out_params,
                      int& out_offset, Rotate r_dir, RgbPlanarPtrs& in_ptrs,
                      RgbPlanarPtrs& out_ptrs) {
  // The same out_offset is passed for each plane. The sizes, strides and direction do not change
  // between them, so one value can stand for the whole frame.
  return for_each_plane(in_params, out_params, [&](int k) {
    return rotate(dim(in_params.res.width), dim(in_params.res.height), dim(in_params.stride),
                  dim(out_params.stride), out_offset, r_dir, in_ptrs[k], out_ptrs[k]);
  });
}

int rgb_planar_to_rgb_packed(int width, int height, int in_stride, int out_stride,
                             const RgbPlanarPtrs& in_ptrs, uint8_t* out) {
  // Whole groups are written, so a row of pixels takes 3 x (width rounded up
  // to 128) bytes; a stride below that would run the last row past the
  // output.
  const long long row_bytes = width > 0 ? 3LL * NVEC * vectors_in_row(width) : 3LL * width;
  // Tested first, so a stride that breaks several rules gives 5. At width 130 a row needs 3 * 256
  // = 768 bytes, so a stride of 390 is refused although it holds 130 triples. The sum is in long
  // long because three times a large width would overflow an int.
  if (row_bytes > out_stride) return 5;
  if (!is_pos_multiple(out_stride, NVEC)) return 4;
  if (!is_pos_multiple(in_stride, NVEC)) return 3;
  if (!is_aligned(out, NVEC)) return 2;
  for (int k = 0; k < 3; ++k)
    if (!is_aligned(in_ptrs[k], NVEC)) return 1;
  // The height is not checked: with zero or less, the row loop of rgb_pack_impl does not run.
  rgb_planar_to_rgb_packed_zeb(width, height, in_stride, out_stride, in_ptrs, out);
  return 0;
}

void rgb_planar_to_rgb_packed_zeb(int width, int height, int in_stride, int out_stride,
                                  const RgbPlanarPtrs& in_ptrs, uint8_t* out) {
  active_frame_kernels().rgb_pack(width, height, in_stride, out_stride, in_ptrs, out);
}

int rgb_packed_to_rgb_planar(int width, int height, int in_stride, int out_stride,
                             const uint8_t* in, const RgbPlanarPtrs& out_ptrs) {
  // Tested before the strides, so the rounding below works on a positive width.
  if (width <= 0 || height <= 0) return 2;
  // The stride must cover the padded row: a width of 130 needs 256, because the split also writes
  // the zeros after the last pixel.
  if (!is_pos_multiple(out_stride, NVEC) || NVEC * vectors_in_row(width) > out_stride) return 4;
  // The packed side needs no multiple of 128: 390 bytes are enough for 130 pixels.
  if (in_stride < 3LL * width) return 3;
  for (int k = 0; k < 3; ++k)
    if (!is_aligned(out_ptrs[k], NVEC)) return 1;
  // The last argument is the number of rows to fetch ahead. The whole frame is split in one call,
  // so there is no next run, unlike in the packed scaler's fill.
  active_frame_kernels().rgb_unpack(width, height, in_stride, out_stride, in, out_ptrs, 0);
  return 0;
}

}  // namespace Lumora
