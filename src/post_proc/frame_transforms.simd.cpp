// Copies, flips, transposes and the 180-degree rotation of one plane, for one
// kernel set: the copy exactly `width` bytes per row, the others whole
// 128-byte vectors per row, as 32-byte pieces.

#include "post_proc/frame_kernels.h"
#include "utils/kernel_variant.h"
#include "utils/plane_copy.h"
#include "utils/vector/piece.h"
#include "utils/vector/vect1024.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

inline uint8_t* row_at(uint8_t* buf, int stride, int row) {
  return buf + static_cast<ptrdiff_t>(row) * stride;
}

void copy_imp(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
              uint8_t* out_buf) {
  if (width <= 0 || height <= 0) return;
  copy_rows(out_buf, out_stride, in_buf, in_stride, static_cast<size_t>(width),
            static_cast<size_t>(height));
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

  // TPIECE bytes of transposed row t, starting at byte col.
  ZEB_INLINE void put(int t, int col, TPiece v) const {
    int row = t;
    if constexpr (M == TransposeStore::REVERSE_ROWS) {
      if (t < visible_rows) row = visible_rows - 1 - t;
    }
    if constexpr (M == TransposeStore::MIRROR_ROWS) {
      if (t < visible_rows) {
        v = preverse(v);
        col = span - TPIECE - col;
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

// Loads the TPIECE x 16 tile at in and transposes it: input rows 16j + k
// share piece k (as its lane j); transposing the 16 x 16 block of each lane
// then leaves each output row whole in one piece. For a mirrored tile the
// lanes take their rows in the other order and the transpose reverses each
// lane, which reverses the whole output piece.
ZEB_INLINE void load_transposed(const uint8_t* in, ptrdiff_t in_stride, bool mirror,
                                TPiece (&rows)[16]) {
  constexpr int N = 16;
  in_stride = opaque(in_stride);
  const uint8_t* first = mirror ? in + (TLANES - 1) * N * in_stride : in;
  const ptrdiff_t lane_step = mirror ? -N * in_stride : N * in_stride;
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) rows[k] = pload_lanes(first + k * in_stride, lane_step);
  if (mirror)
    transpose_16x16_lanes<true>(rows);
  else
    transpose_16x16_lanes<false>(rows);
}

// The TPIECE x 16 tile at input row col, byte t0 becomes TPIECE bytes at
// byte col of transposed rows t0 to t0 + 15. A tile that straddles the last mirrored
// or reversed row places its rows one by one.
template <TransposeStore M>
ZEB_INLINE void transpose_tile(const uint8_t* in, ptrdiff_t in_stride,
                               const transposed_rows<M>& dst, int t0, int col) {
  constexpr int N = 16;
  const ptrdiff_t out_stride = opaque(dst.out_stride);
  const bool all_visible = t0 + N <= dst.visible_rows;
  const bool mirror = M == TransposeStore::MIRROR_ROWS && all_visible;
  TPiece rows[N];
  load_transposed(in, in_stride, mirror, rows);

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
  uint8_t* out = dst.out + first_row * out_stride + (mirror ? dst.span - TPIECE - col : col);
#pragma GCC unroll 16
  for (int k = 0; k < N; ++k) pstore(out + k * step, rows[k]);
}

// Input strides that are multiples of 512 put the 128 rows of a block into
// so few cache sets that they evict each other before the block's tiles are
// done with them, and each line is read several times from further out.
// Output rows do the same from multiples of 2048 on; below that, gathering
// them costs more than it saves, on the sets whose tiles gather it
// (TPIECE_STAGES_OUTPUT).
constexpr int ALIASING_IN_STRIDE = 512;
constexpr int ALIASING_OUT_STRIDE = 2048;

// Rows of 128 bytes from src to dst.
ZEB_INLINE void copy_vector_rows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                 ptrdiff_t dst_stride, int rows) {
  for (int y = 0; y < rows; ++y)
    vstore_pieces(dst + y * dst_stride, vload_pieces(src + y * src_stride));
}

// The four tiles at input rows col to col + 127, byte t0 (a group of 16
// transposed rows that is wholly mapped by the store, or wholly not) go
// through `group`, 16 rows of 128 bytes, and then out a whole 128-byte row
// segment at a time.
template <TransposeStore M>
ZEB_INLINE void transpose_group_staged(const uint8_t* in, ptrdiff_t in_stride,
                                       const transposed_rows<M>& dst, int t0, int col,
                                       uint8_t* group) {
  constexpr int N = 16;
  const bool mapped = t0 < dst.visible_rows;
  const bool mirror = M == TransposeStore::MIRROR_ROWS && mapped;
  const bool reverse = M == TransposeStore::REVERSE_ROWS && mapped;
  constexpr int tiles = NVEC / TPIECE;
  for (int r = 0; r < tiles; ++r) {
    TPiece rows[N];
    load_transposed(in + TPIECE * r * in_stride, in_stride, mirror, rows);
    uint8_t* out = group + (reverse ? N - 1 : 0) * NVEC + TPIECE * (mirror ? tiles - 1 - r : r);
    const ptrdiff_t step = reverse ? -NVEC : NVEC;
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) pstore(out + k * step, rows[k]);
  }
  const int first_row = reverse ? dst.visible_rows - t0 - N : t0;
  copy_vector_rows(group, NVEC, dst.row(first_row) + (mirror ? dst.span - NVEC - col : col),
                   dst.out_stride, N);
}

// Output row y, byte x = input row x, byte y, for x below height rounded up
// to 128 and y below width rounded up to 128: reads height rounded up to 128
// rows of width rounded up to 128 bytes and writes width rounded up to 128
// rows of height rounded up to 128 bytes. Works through 128 x 128 blocks so
// that each block's rows stay in cache while its tiles are moved. When the
// input stride aliases, each block is first copied whole into a contiguous
// buffer; when the output stride aliases, each group of 16 transposed rows
// is gathered in one (a group that straddles the last mapped row is stored
// directly).
template <TransposeStore M, bool StageIn, bool StageOut>
void transpose_blocks(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                      uint8_t* out_buf) {
  constexpr int N = 16;
  const int num_vec_height_in = vectors_in_row(height);
  const int num_vec_width_in = vectors_in_row(width);
  const transposed_rows<M> dst{out_buf, out_stride, width, NVEC * num_vec_height_in};
  alignas(NVEC) uint8_t in_block[StageIn ? NVEC * NVEC : 1];
  alignas(NVEC) uint8_t group[StageOut ? N * NVEC : 1];
  for (int j = 0; j < num_vec_height_in; ++j)
    for (int i = 0; i < num_vec_width_in; ++i) {
      const uint8_t* block = row_at(in_buf, in_stride, NVEC * j) + NVEC * i;
      ptrdiff_t block_stride = in_stride;
      if constexpr (StageIn) {
        copy_vector_rows(block, in_stride, in_block, NVEC, NVEC);
        block = in_block;
        block_stride = NVEC;
      }
      for (int c = 0; c < NVEC / N; ++c) {
        const int t0 = NVEC * i + N * c;
        const uint8_t* tiles = block + N * c;
        if (StageOut && (M == TransposeStore::PLAIN || t0 + N <= width || t0 >= width)) {
          transpose_group_staged(tiles, block_stride, dst, t0, NVEC * j, group);
          continue;
        }
        for (int r = 0; r < NVEC / TPIECE; ++r)
          transpose_tile(tiles + TPIECE * r * block_stride, block_stride, dst, t0,
                         NVEC * j + TPIECE * r);
      }
    }
}

// The block walk is chosen once per call from the two strides.
template <TransposeStore M>
void transpose_imp(int width, int height, int in_stride, int out_stride, uint8_t* in_buf,
                   uint8_t* out_buf) {
  const bool stage_in = in_stride % ALIASING_IN_STRIDE == 0;
  if constexpr (TPIECE_STAGES_OUTPUT) {
    if (out_stride % ALIASING_OUT_STRIDE == 0) {
      const auto walk =
          stage_in ? transpose_blocks<M, true, true> : transpose_blocks<M, false, true>;
      walk(width, height, in_stride, out_stride, in_buf, out_buf);
      return;
    }
  }
  const auto walk = stage_in ? transpose_blocks<M, true, false> : transpose_blocks<M, false, false>;
  walk(width, height, in_stride, out_stride, in_buf, out_buf);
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
    copy_imp,
    flip_horizontally_imp,
    flip_vertically_imp,
    transpose_imp<TransposeStore::PLAIN>,
    transpose_imp<TransposeStore::MIRROR_ROWS>,
    transpose_imp<TransposeStore::REVERSE_ROWS>,
    rotate_180_imp,
};

LUMORA_KERNELS_END
}  // namespace Lumora
