/*
 * Runs copies, flips, transposes and rotations of one plane by checking the arguments and then
 * calling the kernel table of the active set, which each call looks up again. A failed check
 * returns a nonzero code before a kernel runs, so the output buffer stays untouched. The remaining
 * functions turn an angle into a rotation and give the frame geometry that goes with it.
 */
#include "post_proc/frame_transforms.h"

#include "post_proc/frame_kernels.h"
#include "post_proc/plane_checks.h"

namespace Lumora {

int copy(int width, int height, int in_stride, int out_stride, uint8_t* in_buf, uint8_t* out_buf) {
  if (width > in_stride) return 1;
  if (width > out_stride) return 2;
  active_frame_kernels().transforms->copy(width, height, in_stride, out_stride, in_buf, out_buf);
  return 0;
}

int flip_horizontally(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                      uint8_t* out_buf) {
  const int failed = first_failed_plane_check(in_stride, out_stride, in_buf, out_buf);
  if (failed) return failed;
  active_frame_kernels().transforms->flip_horizontally(width, height, in_stride, out_stride, in_buf,
                                                       out_buf);
  return 0;
}

int flip_vertically(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                    uint8_t* out_buf) {
  // Unlike flip_horizontally, this folds whichever check failed into the single code 1.
  if (first_failed_plane_check(in_stride, out_stride, in_buf, out_buf)) return 1;
  active_frame_kernels().transforms->flip_vertically(width, height, in_stride, out_stride, in_buf,
                                                     out_buf);
  return 0;
}

int transpose(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
              uint8_t* out_buf) {
  if (first_failed_plane_check(in_stride, out_stride, in_buf, out_buf)) return 1;
  active_frame_kernels().transforms->transpose(width, height, in_stride, out_stride, in_buf,
                                               out_buf);
  return 0;
}

int rotate(int width, int height, int in_stride, int out_stride, int& out_offset, Rotate rotate,
           uint8_t* in_buf, uint8_t* out_buf) {
  if (first_failed_plane_check(in_stride, out_stride, in_buf, out_buf)) return 1;
  out_offset = 0;
  const frame_transform_kernels_t& kernels = *active_frame_kernels().transforms;
  switch (rotate) {
    case Rotate::NONE: kernels.copy(width, height, in_stride, out_stride, in_buf, out_buf); break;
    case Rotate::CW_90:  // transpose, mirroring the width output rows
      kernels.transpose_mirror_rows(width, height, in_stride, out_stride, in_buf, out_buf);
      // The kernel mirrors over the height rounded up to 128, so the padding lands in front:
      // height 1080 with out_stride 1152 puts the first visible sample at byte 72.
      out_offset = out_stride - height;
      break;
    case Rotate::CW_180:
      kernels.rotate_180(width, height, in_stride, out_stride, in_buf, out_buf);
      out_offset = out_stride - width;
      break;
    // Rows are reordered but not mirrored, so samples still start at byte 0 and out_offset stays
    // 0.
    case Rotate::CW_270:  // transpose, reversing the order of the width output rows
      kernels.transpose_reverse_rows(width, height, in_stride, out_stride, in_buf, out_buf);
      break;
    default: break;
  }
  return 0;
}

Rotate degrees_to_rotate_direction(int orientation_degrees) {
  // Angles are not wrapped first, so 450 and -90 both give NONE.
  if (orientation_degrees >= 45 && orientation_degrees < 135) return Rotate::CW_90;
  if (orientation_degrees >= 135 && orientation_degrees < 225) return Rotate::CW_180;
  if (orientation_degrees >= 225 && orientation_degrees < 315) return Rotate::CW_270;
  return Rotate::NONE;
}

frame_params_t transpose_frame_params(const frame_params_t& params) {
  frame_params_t t = params;
  t.res.width = params.res.height;
  t.res.height = params.res.width;
  // An output row holds one byte per input scanline, padding included: 1920 x 1080 with stride
  // 1920 and 1152 scanlines becomes 1080 x 1920 with stride 1152 and 1920 scanlines.
  t.stride = params.num_scanlines;
  t.num_scanlines = params.stride;
  return t;
}

frame_params_t rotate_frame_params(Rotate rotate, const frame_params_t& params) {
  if (rotate == Rotate::CW_90 || rotate == Rotate::CW_270) return transpose_frame_params(params);
  return params;
}

}  // namespace Lumora
