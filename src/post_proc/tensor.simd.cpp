// The tensor stage's row loops, for one kernel set. Rows are read and
// written exactly over their width: the last block of a row goes through a
// small local copy.

#include <cstring>
#include <optional>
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

// Channel c's elements of runs of samples: where the set has a fast
// lookup (and the planes are large), through a table of the channel's 256
// elements, 64 samples at a time; otherwise computed 16 at a time.
template <tensor_kind K>
class channel_elements {
  using V = decltype(tensor_elements<K>(nullptr, 0, std::declval<const tensor_job_t&>()));

 public:
  using element = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<V>()[0])>>;
  static constexpr int E = sizeof(element);

  channel_elements(const tensor_job_t& j, int c) : j_(j), c_(c) {
    if constexpr (TABLE_LOOKUP) {
      if (static_cast<long>(j.width) * j.height >= TABLE_MIN_SAMPLES) {
        sample_table<E> t;
        fill_table<K>(j, c, t);
        lookup_.emplace(t);
      }
    }
  }

  // The elements of `rows` rows of n samples, written to rows of exactly
  // n x E bytes.
  void operator()(const uint8_t* in, ptrdiff_t in_stride, uint8_t* out, ptrdiff_t out_stride, int n,
                  int rows = 1) const {
    if constexpr (TABLE_LOOKUP) {
      if (lookup_) {
        const auto look_up = [&](const table_lookup<E>& lookup) {
          for (int r = 0; r < rows; ++r, in += in_stride, out += out_stride)
            for (int x = 0; x < n; x += 64) lookup(in + x, out + E * x, n - x < 64 ? n - x : 64);
        };
        // Over many rows a local copy pays: it stays in registers, where the
        // byte stores could alias the member.
        if (rows > 1)
          look_up(table_lookup<E>(*lookup_));
        else
          look_up(*lookup_);
        return;
      }
    }
    for (int r = 0; r < rows; ++r, in += in_stride, out += out_stride) {
      int x = 0;
      for (; x + BLOCK <= n; x += BLOCK) {
        const V v = tensor_elements<K>(in + x, c_, j_);
        std::memcpy(out + E * x, &v, sizeof v);
      }
      if (x < n) {
        const V v = tensor_elements<K>(short_block(in + x, n - x).samples, c_, j_);
        std::memcpy(out + E * x, &v, static_cast<size_t>(E) * (n - x));
      }
    }
  }

 private:
  const tensor_job_t& j_;
  int c_;
  std::optional<std::conditional_t<TABLE_LOOKUP, table_lookup<E>, int>> lookup_;
};

// CHW: each channel's rows map sample to element one to one.
template <tensor_kind K>
void planes_rows(const tensor_job_t& j) {
  for (int c = 0; c < 3; ++c) {
    const channel_elements<K> elements(j, c);
    elements(j.in[c], j.in_stride, j.out + c * j.plane_stride, j.row_stride, j.width, j.height);
  }
}

// HWC: 64 pixels at a time, each channel's elements made as for a plane,
// then interleaved.
template <tensor_kind K>
void interleaved_rows(const tensor_job_t& j) {
  using T = typename channel_elements<K>::element;
  constexpr int RUN = 64;
  const channel_elements<K> elements[3] = {{j, 0}, {j, 1}, {j, 2}};
  alignas(64) T run[3][RUN];
  for (int row = 0; row < j.height; ++row) {
    const ptrdiff_t in_row = row * j.in_stride;
    // The output's alignment is the element's (checked by the caller).
    T* out = reinterpret_cast<T*>(j.out + row * j.row_stride);
    for (int x = 0; x < j.width; x += RUN) {
      const int n = j.width - x < RUN ? j.width - x : RUN;
      for (int c = 0; c < 3; ++c)
        elements[c](j.in[c] + in_row + x, 0, reinterpret_cast<uint8_t*>(run[c]), 0, n);
      T* o = out + 3 * x;
      if constexpr (TABLE_LOOKUP) {
        constexpr int group = 64 / sizeof(T);
        const interleave_runs<sizeof(T)> interleave;
        for (int i = 0; i < n; i += group)
          interleave(reinterpret_cast<const uint8_t*>(run[0] + i),
                     reinterpret_cast<const uint8_t*>(run[1] + i),
                     reinterpret_cast<const uint8_t*>(run[2] + i),
                     reinterpret_cast<uint8_t*>(o + 3 * i), n - i < group ? n - i : group);
      } else {
        for (int i = 0; i < n; ++i) {
          o[3 * i] = run[0][i];
          o[3 * i + 1] = run[1][i];
          o[3 * i + 2] = run[2][i];
        }
      }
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
