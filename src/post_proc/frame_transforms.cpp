#include "post_proc/frame_transforms.h"

#include "post_proc/plane_checks.h"
#include "post_proc/plane_vector_ops.h"
#include "utils/buffer_utils.h"

namespace Lumora {

namespace {

inline uint8_t* row_at(uint8_t* buf, int stride, int row) {
  return buf + static_cast<ptrdiff_t>(row) * stride;
}

void copy_imp(int width, int height, int in_stride, int out_stride, const uint8_t* in_buf,
              uint8_t* out_buf) {
  opt_memcpy_rect(out_buf, width, height, out_stride, in_buf, in_stride);
}

// Both vectors of a pair are read before either is written: works in place.
void flip_horizontally_imp(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                           uint8_t* out_buf) {
  const int num_vec = vectors_in_row(width);
  for (int line = 0; line < height; ++line) {
    uint8_t* in = row_at(in_buf, in_stride, line);
    uint8_t* out = row_at(out_buf, out_stride, line);
    for (int left = 0; left < (num_vec + 1) / 2; ++left) {
      const int right = num_vec - 1 - left;
      const VectPieces l = vload_pieces(in + NVEC * left);
      const VectPieces r = vload_pieces(in + NVEC * right);
      vstore_pieces(out + NVEC * left, vreverse(r));
      vstore_pieces(out + NVEC * right, vreverse(l));
    }
  }
}

void flip_vertically_imp(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                         uint8_t* out_buf) {
  const int row_bytes = NVEC * vectors_in_row(width);
  for (int top = 0; top < height / 2; ++top) {
    const int bot = height - 1 - top;
    uint8_t* in_top = row_at(in_buf, in_stride, top);
    uint8_t* in_bot = row_at(in_buf, in_stride, bot);
    uint8_t* out_top = row_at(out_buf, out_stride, top);
    uint8_t* out_bot = row_at(out_buf, out_stride, bot);
    for (int i = 0; i < row_bytes; i += NVEC) {
      const Vect1024 t = zeb_scaler::vload(in_top + i);
      const Vect1024 b = zeb_scaler::vload(in_bot + i);
      zeb_scaler::vstore(out_top + i, b);
      zeb_scaler::vstore(out_bot + i, t);
    }
  }
  if (height % 2 == 1) {
    const int mid = height / 2;
    uint8_t* in = row_at(in_buf, in_stride, mid);
    uint8_t* out = row_at(out_buf, out_stride, mid);
    for (int i = 0; i < row_bytes; i += NVEC) zeb_scaler::vstore(out + i, zeb_scaler::vload(in + i));
  }
}

template <int S>
ZEB_INLINE void transpose_stage(Vect256 (&rows)[PIECE]) {
  for (int k = 0; k < PIECE; ++k)
    if ((k & S) == 0) interleave_units<S>(rows[k], rows[k + S]);
}

// One 32 x 32 tile: five interleaving stages turn its rows into its columns.
ZEB_INLINE void transpose_tile(const uint8_t* in, int in_stride, uint8_t* out, int out_stride) {
  Vect256 rows[PIECE];
  for (int k = 0; k < PIECE; ++k) rows[k] = pload(in + static_cast<ptrdiff_t>(k) * in_stride);
  transpose_stage<1>(rows);
  transpose_stage<2>(rows);
  transpose_stage<4>(rows);
  transpose_stage<8>(rows);
  transpose_stage<16>(rows);
  for (int k = 0; k < PIECE; ++k) pstore(out + static_cast<ptrdiff_t>(k) * out_stride, rows[k]);
}

// A 128 x 128 block, tile by tile: tile (r, c) lands at tile (c, r).
void transpose_VLENxVLEN_imp(int in_stride, int out_stride, const uint8_t* in, uint8_t* out) {
  for (int r = 0; r < NPIECE; ++r)
    for (int c = 0; c < NPIECE; ++c)
      transpose_tile(in + static_cast<ptrdiff_t>(PIECE * r) * in_stride + PIECE * c, in_stride,
                     out + static_cast<ptrdiff_t>(PIECE * c) * out_stride + PIECE * r, out_stride);
}

// Reads height rounded up to 128 rows of width rounded up to 128 bytes;
// writes width rounded up to 128 rows of height rounded up to 128 bytes.
void transpose_imp(int width, int height, int in_stride, int out_stride, const uint8_t* in_buf,
                   uint8_t* out_buf) {
  const int num_vec_height_in = vectors_in_row(height);
  const int num_vec_width_in = vectors_in_row(width);
  for (int j = 0; j < num_vec_height_in; ++j)
    for (int i = 0; i < num_vec_width_in; ++i)
      transpose_VLENxVLEN_imp(in_stride, out_stride,
                              in_buf + static_cast<ptrdiff_t>(NVEC * j) * in_stride + NVEC * i,
                              out_buf + static_cast<ptrdiff_t>(NVEC * i) * out_stride + NVEC * j);
}

void rotate_180_imp(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                    uint8_t* out_buf) {
  const int num_vec = vectors_in_row(width);
  for (int top = 0; top < (height + 1) / 2; ++top) {
    const int bot = height - 1 - top;
    uint8_t* in_top = row_at(in_buf, in_stride, top);
    uint8_t* in_bot = row_at(in_buf, in_stride, bot);
    uint8_t* out_top = row_at(out_buf, out_stride, top);
    uint8_t* out_bot = row_at(out_buf, out_stride, bot);
    for (int left = 0; left < (num_vec + 1) / 2; ++left) {
      const int right = num_vec - 1 - left;
      const VectPieces tl = vload_pieces(in_top + NVEC * left);
      const VectPieces tr = vload_pieces(in_top + NVEC * right);
      const VectPieces bl = vload_pieces(in_bot + NVEC * left);
      const VectPieces br = vload_pieces(in_bot + NVEC * right);
      vstore_pieces(out_top + NVEC * left, vreverse(br));
      vstore_pieces(out_top + NVEC * right, vreverse(bl));
      vstore_pieces(out_bot + NVEC * left, vreverse(tr));
      vstore_pieces(out_bot + NVEC * right, vreverse(tl));
    }
  }
}

}  // namespace

int copy(int width, int height, int in_stride, int out_stride, uint8_t* in_buf, uint8_t* out_buf) {
  if (width > in_stride) return 1;
  if (width > out_stride) return 2;
  copy_imp(width, height, in_stride, out_stride, in_buf, out_buf);
  return 0;
}

int flip_horizontally(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                      uint8_t* out_buf) {
  const int failed = first_failed_plane_check(in_stride, out_stride, in_buf, out_buf);
  if (failed) return failed;
  flip_horizontally_imp(width, height, in_stride, out_stride, in_buf, out_buf);
  return 0;
}

int flip_vertically(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                    uint8_t* out_buf) {
  if (first_failed_plane_check(in_stride, out_stride, in_buf, out_buf)) return 1;
  flip_vertically_imp(width, height, in_stride, out_stride, in_buf, out_buf);
  return 0;
}

int transpose(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
              uint8_t* out_buf) {
  if (first_failed_plane_check(in_stride, out_stride, in_buf, out_buf)) return 1;
  transpose_imp(width, height, in_stride, out_stride, in_buf, out_buf);
  return 0;
}

int rotate(int width, int height, int in_stride, int out_stride, int& out_offset, Rotate rotate,
           uint8_t* in_buf, uint8_t* out_buf) {
  if (first_failed_plane_check(in_stride, out_stride, in_buf, out_buf)) return 1;
  out_offset = 0;
  switch (rotate) {
    case Rotate::NONE:
      copy_imp(width, height, in_stride, out_stride, in_buf, out_buf);
      break;
    case Rotate::CW_90:  // transpose, then mirror the width output rows
      transpose_imp(width, height, in_stride, out_stride, in_buf, out_buf);
      flip_horizontally_imp(height, width, out_stride, out_stride, out_buf, out_buf);
      out_offset = out_stride - height;
      break;
    case Rotate::CW_180:
      rotate_180_imp(width, height, in_stride, out_stride, in_buf, out_buf);
      out_offset = out_stride - width;
      break;
    case Rotate::CW_270:  // transpose, then reverse the order of the width output rows
      transpose_imp(width, height, in_stride, out_stride, in_buf, out_buf);
      flip_vertically_imp(height, width, out_stride, out_stride, out_buf, out_buf);
      break;
    default:
      break;
  }
  return 0;
}

Rotate degrees_to_rotate_direction(int orientation_degrees) {
  if (orientation_degrees >= 45 && orientation_degrees < 135) return Rotate::CW_90;
  if (orientation_degrees >= 135 && orientation_degrees < 225) return Rotate::CW_180;
  if (orientation_degrees >= 225 && orientation_degrees < 315) return Rotate::CW_270;
  return Rotate::NONE;
}

frame_params_t transpose_frame_params(const frame_params_t& params) {
  frame_params_t t = params;
  t.res.width = params.res.height;
  t.res.height = params.res.width;
  t.stride = params.num_scanlines;
  t.num_scanlines = params.stride;
  return t;
}

frame_params_t rotate_frame_params(Rotate rotate, const frame_params_t& params) {
  if (rotate == Rotate::CW_90 || rotate == Rotate::CW_270) return transpose_frame_params(params);
  return params;
}

}  // namespace Lumora
