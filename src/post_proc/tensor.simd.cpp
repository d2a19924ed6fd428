// The tensor stage's row loops, for one kernel set. Rows are read and
// written exactly over their width: the last block of a row goes through a
// small local copy.

#include <cstring>
#include <type_traits>
#include <utility>

#include "post_proc/tensor_kernel.h"
#include "utils/vector/rgb_pack.h"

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

template <tensor_kind K>
using elements_of = decltype(tensor_elements<K>(nullptr, std::declval<const lane_params&>(),
                                                std::declval<const tensor_job_t&>()));
template <tensor_kind K>
using element_of =
    std::remove_cv_t<std::remove_reference_t<decltype(std::declval<elements_of<K>>()[0])>>;

// Lane l of the parameters holds channel channel(l)'s.
template <typename Channel>
lane_params params_of(const tensor_job_t& j, Channel channel) {
  lane_params q{};
  for (int l = 0; l < BLOCK; ++l) {
    const divisor d = divisor_of(j.std[channel(l)]);
    q.mean[l] = j.mean[channel(l)];
    q.std.d[l] = d.d[0];
    q.std.inv_hi[l] = d.inv_hi[0];
    q.std.inv_lo[l] = d.inv_lo[0];
  }
  q.full_scale = divisor_of(255.0f);
  q.qscale = divisor_of(j.qscale);
  return q;
}

lane_params channel_params(const tensor_job_t& j, int c) {
  return params_of(j, [c](int) { return c; });
}

// Below this many samples per plane, filling a table, or checking that the
// products give the divisions' elements, costs more than it saves.
constexpr long TABLE_MIN_SAMPLES = 4096;

// Whether the set makes kind K's quotients by products at all.
template <tensor_kind K>
constexpr bool HAS_PRODUCTS = FUSED_MULTIPLY_ADD&& K != tensor_kind::samples;

// f(std::true_type) where the products are to be used, else
// f(std::false_type); the product forms are only instantiated where the set
// has them.
template <tensor_kind K, class F>
void with_quotients(bool products, F&& f) {
  if constexpr (HAS_PRODUCTS<K>) {
    if (products) return f(std::true_type{});
  }
  f(std::false_type{});
}

// Whether the products give channel c's elements of all 256 samples to the
// bit; then they give every element of the channel so.
template <tensor_kind K>
bool products_exact(const tensor_job_t& j, int c) {
  if constexpr (!HAS_PRODUCTS<K>) {
    return false;
  } else {
    const lane_params q = channel_params(j, c);
    for (int x = 0; x < 256; x += BLOCK) {
      uint8_t samples[BLOCK];
      for (int i = 0; i < BLOCK; ++i) samples[i] = static_cast<uint8_t>(x + i);
      const auto divided = tensor_elements<K, false>(samples, q, j);
      const auto multiplied = tensor_elements<K, true>(samples, q, j);
      if (std::memcmp(&divided, &multiplied, sizeof divided) != 0) return false;
    }
    return true;
  }
}

// The products where they are exact for every channel of the job and the
// planes are large enough to repay the check.
template <tensor_kind K>
bool use_products(const tensor_job_t& j) {
  if (static_cast<long>(j.width) * j.height < TABLE_MIN_SAMPLES) return false;
  return products_exact<K>(j, 0) && products_exact<K>(j, 1) && products_exact<K>(j, 2);
}

// Channel c's elements of all 256 samples.
template <tensor_kind K, int E>
void fill_table(const tensor_job_t& j, int c, sample_table<E>& t) {
  const lane_params q = channel_params(j, c);
  uint8_t elements[256 * E];
  for (int x = 0; x < 256; x += BLOCK) {
    uint8_t samples[BLOCK];
    for (int i = 0; i < BLOCK; ++i) samples[i] = static_cast<uint8_t>(x + i);
    const auto v = tensor_elements<K>(samples, q, j);
    std::memcpy(elements + E * x, &v, sizeof v);
  }
  for (int k = 0; k < E; ++k)
    for (int x = 0; x < 256; ++x) t.planes[k][x] = elements[E * x + k];
}

// The elements of `rows` rows of n samples, written to rows of exactly
// n x E bytes, with the parameters q[b % 3] for block b of a row (blocks of
// 16 samples from the row's start).
template <tensor_kind K, bool Products, int PHASES>
void computed_rows(const uint8_t* in, ptrdiff_t in_stride, uint8_t* out, ptrdiff_t out_stride,
                   int n, int rows, const lane_params* q, const tensor_job_t& j) {
  constexpr int E = sizeof(element_of<K>);
  for (int r = 0; r < rows; ++r, in += in_stride, out += out_stride) {
    int x = 0;
    for (int b = 0; x + BLOCK <= n; x += BLOCK, b = b + 1 == PHASES ? 0 : b + 1) {
      store_unaligned(out + E * x, tensor_elements<K, Products>(in + x, q[b], j));
    }
    if (x < n) {
      const auto v = tensor_elements<K, Products>(short_block(in + x, n - x).samples,
                                                  q[(x / BLOCK) % PHASES], j);
      std::memcpy(out + E * x, &v, static_cast<size_t>(E) * (n - x));
    }
  }
}

// CHW: each channel's rows map sample to element one to one; where the set
// has a fast lookup (and the planes are large), through a table of the
// channel's 256 elements, 64 samples at a time.
template <tensor_kind K>
void planes_rows(const tensor_job_t& j) {
  constexpr int E = sizeof(element_of<K>);
  const bool large = static_cast<long>(j.width) * j.height >= TABLE_MIN_SAMPLES;
  const bool products = !(TABLE_LOOKUP && large) && use_products<K>(j);
  for (int c = 0; c < 3; ++c) {
    const uint8_t* in = j.in[c];
    uint8_t* out = j.out + c * j.plane_stride;
    if constexpr (TABLE_LOOKUP) {
      if (large) {
        sample_table<E> t;
        fill_table<K>(j, c, t);
        // A local copy stays in registers, where the byte stores could
        // alias the member.
        const table_lookup<E> lookup(t);
        for (int r = 0; r < j.height; ++r, in += j.in_stride, out += j.row_stride)
          for (int x = 0; x < j.width; x += 64)
            lookup(in + x, out + E * x, j.width - x < 64 ? j.width - x : 64);
        continue;
      }
    }
    const lane_params q = channel_params(j, c);
    with_quotients<K>(products, [&](auto by_products) {
      computed_rows<K, decltype(by_products)::value, 1>(in, j.in_stride, out, j.row_stride, j.width,
                                                        j.height, &q, j);
    });
  }
}

// HWC: the three channels' samples interleaved first (R, G, B of each
// pixel in turn), then made into elements as a plane's are, each lane with
// its own channel's parameters; a block of 16 starts at channel (16 b) % 3.
template <tensor_kind K, bool Products>
void interleaved_rows(const tensor_job_t& j) {
  constexpr int E = sizeof(element_of<K>);
  const lane_params q[3] = {params_of(j, [](int l) { return l % 3; }),
                            params_of(j, [](int l) { return (l + 1) % 3; }),
                            params_of(j, [](int l) { return (l + 2) % 3; })};
  // 16 x 3 blocks: the phase of the block after a piece is 0 again.
  static_assert(3 * PIECE % (3 * BLOCK) == 0);
  alignas(PIECE) uint8_t samples[3 * PIECE];
  for (int row = 0; row < j.height; ++row) {
    const ptrdiff_t in_row = row * j.in_stride;
    uint8_t* out = j.out + row * j.row_stride;
    for (int x = 0; x < j.width; x += PIECE) {
      const int n = j.width - x < PIECE ? j.width - x : PIECE;
      if (n == PIECE) {
        pack_rgb_piece(j.in[0] + in_row + x, j.in[1] + in_row + x, j.in[2] + in_row + x, samples);
      } else {
        uint8_t tail[3][PIECE] = {};
        for (int c = 0; c < 3; ++c) std::memcpy(tail[c], j.in[c] + in_row + x, n);
        pack_rgb_piece(tail[0], tail[1], tail[2], samples);
      }
      computed_rows<K, Products, 3>(samples, 0, out + 3 * E * x, 0, 3 * n, 1, q, j);
    }
  }
}

// HWC of 1- and 2-byte elements where the set has a fast lookup (and the
// planes are large): 64 pixels at a time, each channel's elements looked up
// as for a plane, then the three runs interleaved by byte permutations. The
// lookup's permutations grow with the element's bytes and the arithmetic's
// do not: on AVX-512, 224x224 frames, i8 7 us against 22 computed, f16 10
// against 14, but f32 19 against 12.
template <tensor_kind K>
void looked_up_rows(const tensor_job_t& j) {
  constexpr int E = sizeof(element_of<K>);
  constexpr int RUN = 64;
  sample_table<E> tables[3];
  for (int c = 0; c < 3; ++c) fill_table<K>(j, c, tables[c]);
  const table_lookup<E> lookups[3] = {table_lookup<E>(tables[0]), table_lookup<E>(tables[1]),
                                      table_lookup<E>(tables[2])};
  const interleave_runs<E> interleave;
  alignas(64) uint8_t run[3][RUN * E];
  for (int row = 0; row < j.height; ++row) {
    const ptrdiff_t in_row = row * j.in_stride;
    uint8_t* out = j.out + row * j.row_stride;
    for (int x = 0; x < j.width; x += RUN) {
      const int n = j.width - x < RUN ? j.width - x : RUN;
      for (int c = 0; c < 3; ++c) lookups[c](j.in[c] + in_row + x, run[c], n);
      constexpr int group = 64 / E;
      for (int i = 0; i < n; i += group)
        interleave(run[0] + E * i, run[1] + E * i, run[2] + E * i, out + 3 * E * (x + i),
                   n - i < group ? n - i : group);
    }
  }
}

template <tensor_kind K>
void tensor_rows(const tensor_job_t& j) {
  if constexpr (TABLE_LOOKUP && sizeof(element_of<K>) < 4 && K != tensor_kind::samples) {
    if (j.layout == tensor_layout::hwc &&
        static_cast<long>(j.width) * j.height >= TABLE_MIN_SAMPLES)
      return looked_up_rows<K>(j);
  }
  if (j.layout == tensor_layout::chw)
    planes_rows<K>(j);
  else
    with_quotients<K>(use_products<K>(j), [&](auto by_products) {
      interleaved_rows<K, decltype(by_products)::value>(j);
    });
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
