// Flips, transposes and the 180-degree rotation of one plane, for one
// kernel set: whole 128-byte vectors per row, as 32-byte pieces.

#include "post_proc/frame_kernels.h"
#include "post_proc/plane_vector_ops.h"
#include "utils/kernel_variant.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

inline uint8_t* row_at(uint8_t* buf, int stride, int row) {
  return buf + static_cast<ptrdiff_t>(row) * stride;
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
    for (int i = 0; i < row_bytes; i += NVEC)
      zeb_scaler::vstore(out + i, zeb_scaler::vload(in + i));
  }
}

// What happens to the transposed rows on their way out: nothing, or what a
// later in-place pass over the first `visible_rows` of them would do (the
// horizontal flip of CW_90, the vertical flip of CW_270), done while storing.
enum class TransposeStore { PLAIN, MIRROR_ROWS, REVERSE_ROWS };

template <TransposeStore M>
struct transposed_rows {
  uint8_t* out;
  int out_stride;
  int visible_rows;
  int span;  // bytes per output row: the input height rounded up to 128

  ZEB_INLINE uint8_t* row(int r) const { return out + static_cast<ptrdiff_t>(r) * out_stride; }

  // 32 bytes of transposed row t, starting at byte col.
  ZEB_INLINE void put(int t, int col, Vect256 v) const {
    int row = t;
    if constexpr (M == TransposeStore::REVERSE_ROWS) {
      if (t < visible_rows) row = visible_rows - 1 - t;
    }
    if constexpr (M == TransposeStore::MIRROR_ROWS) {
      if (t < visible_rows) {
        v = preverse(v);
        col = span - PIECE - col;
      }
    }
    pstore(this->row(row) + col, v);
  }
};

// The stride as a value the compiler cannot see through. Without it, each of
// the 32 row addresses of a tile becomes an induction variable of its own
// across the tile loops, and the spilled pointers cost more than the
// shuffles; this way each tile forms its rows from one base and the stride.
ZEB_INLINE ptrdiff_t opaque(ptrdiff_t stride) {
  asm("" : "+r"(stride));
  return stride;
}

// The 32 x 16 tile at input row col, byte t0 becomes 32 bytes at byte col
// of transposed rows t0 to t0 + 15. Input rows col + k and col + 16 + k
// share piece k (as its low and high half); transposing both 16 x 16 halves
// then leaves each output row whole in one piece. When all 16 rows are
// mirrored, the two input rows swap halves and the transpose reverses each
// half, which reverses the whole output piece; a tile that straddles the
// last mirrored or reversed row places its rows one by one.
template <TransposeStore M>
ZEB_INLINE void transpose_tile(const uint8_t* in, ptrdiff_t in_stride,
                               const transposed_rows<M>& dst, int t0, int col) {
  constexpr int N = 16;
  in_stride = opaque(in_stride);
  const ptrdiff_t out_stride = opaque(dst.out_stride);
  const bool all_visible = t0 + N <= dst.visible_rows;
  const bool mirror = M == TransposeStore::MIRROR_ROWS && all_visible;
  const uint8_t* low_src = mirror ? in + N * in_stride : in;
  const uint8_t* high_src = mirror ? in : in + N * in_stride;
  Vect256 rows[N];
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k)
    rows[k] = pload_halves(low_src + k * in_stride, high_src + k * in_stride);
  if (mirror)
    transpose_16x16_pair<true>(rows);
  else
    transpose_16x16_pair<false>(rows);

  if (M != TransposeStore::PLAIN && !all_visible && t0 < dst.visible_rows) {
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) dst.put(t0 + k, col, rows[k]);
    return;
  }
  int first_row = t0;
  ptrdiff_t step = out_stride;
  if (M == TransposeStore::REVERSE_ROWS && all_visible) {
    first_row = dst.visible_rows - 1 - t0;
    step = -out_stride;
  }
  uint8_t* out = dst.out + first_row * out_stride + (mirror ? dst.span - PIECE - col : col);
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) pstore(out + k * step, rows[k]);
}

// Output row y, byte x = input row x, byte y, for x below height rounded up
// to 128 and y below width rounded up to 128: reads height rounded up to 128
// rows of width rounded up to 128 bytes and writes width rounded up to 128
// rows of height rounded up to 128 bytes. Works through 128 x 128 blocks so
// that each block's rows stay in cache while its tiles are moved.
template <TransposeStore M>
void transpose_imp(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                   uint8_t* out_buf) {
  const int num_vec_height_in = vectors_in_row(height);
  const int num_vec_width_in = vectors_in_row(width);
  const transposed_rows<M> dst{out_buf, out_stride, width, NVEC * num_vec_height_in};
  for (int j = 0; j < num_vec_height_in; ++j)
    for (int i = 0; i < num_vec_width_in; ++i)
      for (int c = 0; c < NVEC / 16; ++c)
        for (int r = 0; r < NPIECE; ++r) {
          const int in_row = NVEC * j + PIECE * r;
          const int in_col = NVEC * i + 16 * c;
          transpose_tile(row_at(in_buf, in_stride, in_row) + in_col, in_stride, dst, in_col,
                         in_row);
        }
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

extern const frame_transform_kernels_t transform_kernels = {
    flip_horizontally_imp,
    flip_vertically_imp,
    transpose_imp<TransposeStore::PLAIN>,
    transpose_imp<TransposeStore::MIRROR_ROWS>,
    transpose_imp<TransposeStore::REVERSE_ROWS>,
    rotate_180_imp,
};

LUMORA_KERNELS_END
}  // namespace Lumora
