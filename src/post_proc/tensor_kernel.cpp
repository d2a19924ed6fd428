// The tensor stage's row loops, for one kernel set. Rows are read and
// written exactly over their width: the last block of a row goes through a
// small local copy.

#include <cstring>
#include <type_traits>
#include <utility>

#include "post_proc/tensor_kernel.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

constexpr int BLOCK = 16;

// The last samples of a row, where fewer than a block remain: a copy of
// them, zeros beyond.
struct short_block {
  short_block(const uint8_t* in, int n) { std::memcpy(samples, in, n); }
  uint8_t samples[BLOCK] = {};
};

// One row of channel c, 16 samples at a time.
template <tensor_kind K>
void plane_row(const tensor_job_t& j, int c, const uint8_t* in, uint8_t* out) {
  using V = decltype(tensor_elements<K>(nullptr, 0, j));
  constexpr int E = sizeof(V) / BLOCK;
  int x = 0;
  for (; x + BLOCK <= j.width; x += BLOCK) {
    const V v = tensor_elements<K>(in + x, c, j);
    std::memcpy(out + E * x, &v, sizeof v);
  }
  if (x < j.width) {
    const int n = j.width - x;
    const V v = tensor_elements<K>(short_block(in + x, n).samples, c, j);
    std::memcpy(out + E * x, &v, static_cast<size_t>(E) * n);
  }
}

// Channel c's elements of all 256 samples.
template <tensor_kind K, int E>
void fill_table(const tensor_job_t& j, int c, sample_table<E>& t) {
  uint8_t elements[256 * E];
  for (int x = 0; x < 256; x += BLOCK) {
    uint8_t samples[BLOCK];
    for (int i = 0; i < BLOCK; ++i) samples[i] = static_cast<uint8_t>(x + i);
    const auto v = tensor_elements<K>(samples, c, j);
    std::memcpy(elements + E * x, &v, sizeof v);
  }
  for (int k = 0; k < E; ++k)
    for (int x = 0; x < 256; ++x) t.planes[k][x] = elements[E * x + k];
}

// Below this many samples per plane, filling a table costs more than the
// arithmetic it saves.
constexpr long TABLE_MIN_SAMPLES = 4096;

// CHW: each channel's rows map sample to element one to one; where the set
// has a fast lookup, whole groups of 64 go through a table of the
// channel's 256 elements.
template <tensor_kind K>
void planes_rows(const tensor_job_t& j) {
  using V = decltype(tensor_elements<K>(nullptr, 0, j));
  constexpr int E = sizeof(V) / BLOCK;
  const bool table = TABLE_LOOKUP && static_cast<long>(j.width) * j.height >= TABLE_MIN_SAMPLES;
  for (int c = 0; c < 3; ++c) {
    const uint8_t* in = j.in[c];
    uint8_t* out = j.out + c * j.plane_stride;
    if constexpr (TABLE_LOOKUP) {
      if (table) {
        sample_table<E> t;
        fill_table<K>(j, c, t);
        const table_lookup<E> lookup(t);
        for (int row = 0; row < j.height; ++row) {
          const uint8_t* in_row = in + row * j.in_stride;
          uint8_t* out_row = out + row * j.row_stride;
          for (int x = 0; x < j.width; x += 64)
            lookup(in_row + x, out_row + E * x, j.width - x < 64 ? j.width - x : 64);
        }
        continue;
      }
    }
    for (int row = 0; row < j.height; ++row)
      plane_row<K>(j, c, in + row * j.in_stride, out + row * j.row_stride);
  }
}

// HWC: the three channels' elements of a block interleaved.
template <tensor_kind K>
void interleaved_rows(const tensor_job_t& j) {
  using V = decltype(tensor_elements<K>(nullptr, 0, j));
  using T = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<V>()[0])>>;
  constexpr int E = sizeof(T);
  for (int row = 0; row < j.height; ++row) {
    const ptrdiff_t in_row = row * j.in_stride;
    uint8_t* out = j.out + row * j.row_stride;
    for (int x = 0; x < j.width; x += BLOCK) {
      const int n = j.width - x < BLOCK ? j.width - x : BLOCK;
      V v[3];
      for (int c = 0; c < 3; ++c) {
        const uint8_t* in = j.in[c] + in_row + x;
        v[c] = n == BLOCK ? tensor_elements<K>(in, c, j)
                          : tensor_elements<K>(short_block(in, n).samples, c, j);
      }
      T pixels[3 * BLOCK];
      for (int i = 0; i < BLOCK; ++i)
        for (int c = 0; c < 3; ++c) pixels[3 * i + c] = v[c][i];
      std::memcpy(out + 3 * E * x, pixels, static_cast<size_t>(3 * E) * n);
    }
  }
}

template <tensor_kind K>
void tensor_rows(const tensor_job_t& j) {
  if (j.layout == tensor_layout::chw)
    planes_rows<K>(j);
  else
    interleaved_rows<K>(j);
}

}  // namespace

void tensor_impl(const tensor_job_t& j) {
  switch (j.dtype) {
    case tensor_dtype::f32: return tensor_rows<tensor_kind::f32>(j);
    case tensor_dtype::f16: return tensor_rows<tensor_kind::f16>(j);
    case tensor_dtype::i8: return tensor_rows<tensor_kind::i8>(j);
    case tensor_dtype::u8:
      return j.quantize ? tensor_rows<tensor_kind::u8>(j) : tensor_rows<tensor_kind::samples>(j);
  }
}

LUMORA_KERNELS_END
}  // namespace Lumora
