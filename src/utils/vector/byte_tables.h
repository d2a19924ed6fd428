#pragma once

// Byte tables of E-byte elements looked up 64 samples at a time, and runs of
// elements interleaved, where the set has byte permutations over two
// registers (TABLE_LOOKUP, AVX-512 VBMI); elsewhere arithmetic is as fast
// as a lookup would be.

#include <cstdint>

#include "utils/vector/isa.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

// An element of E bytes for each of the 256 sample values, as E planes of
// 256 bytes (byte k of the element of sample x at planes[k][x]).
template <int E>
struct sample_table {
  alignas(64) uint8_t planes[E][256];
};

#if defined(__AVX512VBMI__)

// The byte permutations (vpermi2b) look 64 samples up at once, each byte
// plane in two 128-entry halves, and interleave the E bytes of each element
// with in-lane unpacks. The samples are first put in the order that makes
// those unpacks yield the elements in sequence.
constexpr bool TABLE_LOOKUP = true;

namespace lookup_detail {

// Position p of the reordered samples holds sample order(p).
template <int E>
constexpr uint8_t order(int p) {
  if constexpr (E == 4) return static_cast<uint8_t>(16 * ((p / 4) % 4) + 4 * (p / 16) + p % 4);
  if constexpr (E == 2) return static_cast<uint8_t>(32 * ((p / 8) % 2) + 8 * (p / 16) + p % 8);
  return static_cast<uint8_t>(p);
}

template <int E>
struct orders {
  alignas(64) uint8_t o[64];
};

template <int E>
constexpr orders<E> make_orders() {
  orders<E> t{};
  for (int p = 0; p < 64; ++p) t.o[p] = order<E>(p);
  return t;
}

template <int E>
inline constexpr orders<E> sample_order = make_orders<E>();

}  // namespace lookup_detail

template <int E>
class table_lookup {
 public:
  explicit table_lookup(const sample_table<E>& t) {
    for (int k = 0; k < E; ++k)
      for (int q = 0; q < 4; ++q) quarter_[k][q] = _mm512_load_si512(t.planes[k] + 64 * q);
    order_ = _mm512_load_si512(lookup_detail::sample_order<E>.o);
  }

  // The elements of samples in[0..n-1] (n from 1 to 64), written to out
  // (n x E bytes); masked loads and stores touch nothing beyond.
  ZEB_INLINE void operator()(const uint8_t* in, uint8_t* out, int n) const {
    __m512i x = n == 64 ? _mm512_loadu_si512(in) : _mm512_maskz_loadu_epi8(bytes_mask(n), in);
    // The zero-masked form: the plain one starts from an undefined register.
    if constexpr (E > 1) x = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order_, x);
    const __mmask64 upper = _mm512_movepi8_mask(x);  // samples 128 and up
    __m512i b[E];
    for (int k = 0; k < E; ++k)
      b[k] =
          _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(quarter_[k][0], x, quarter_[k][1]),
                                 _mm512_permutex2var_epi8(quarter_[k][2], x, quarter_[k][3]));
    const int bytes = E * n;
    if constexpr (E == 1) {
      store(out, b[0], bytes);
    } else if constexpr (E == 2) {
      store(out, _mm512_unpacklo_epi8(b[0], b[1]), bytes);
      store(out + 64, _mm512_unpackhi_epi8(b[0], b[1]), bytes - 64);
    } else {
      const __m512i lo01 = _mm512_unpacklo_epi8(b[0], b[1]);
      const __m512i hi01 = _mm512_unpackhi_epi8(b[0], b[1]);
      const __m512i lo23 = _mm512_unpacklo_epi8(b[2], b[3]);
      const __m512i hi23 = _mm512_unpackhi_epi8(b[2], b[3]);
      store(out, _mm512_unpacklo_epi16(lo01, lo23), bytes);
      store(out + 64, _mm512_unpackhi_epi16(lo01, lo23), bytes - 64);
      store(out + 128, _mm512_unpacklo_epi16(hi01, hi23), bytes - 128);
      store(out + 192, _mm512_unpackhi_epi16(hi01, hi23), bytes - 192);
    }
  }

 private:
  static ZEB_INLINE __mmask64 bytes_mask(int n) { return _bzhi_u64(~uint64_t{0}, n); }
  // The first `bytes` bytes of v (all 64 when more, none when not positive).
  static ZEB_INLINE void store(uint8_t* out, __m512i v, int bytes) {
    if (bytes >= 64)
      _mm512_storeu_si512(out, v);
    else if (bytes > 0)
      _mm512_mask_storeu_epi8(out, bytes_mask(bytes), v);
  }

  __m512i quarter_[E][4];
  __m512i order_;
};

// The pixels (up to 64 / E) of three runs of E-byte elements interleaved,
// E x 3 x pixels bytes written to out: byte permutations of the three
// registers, two per output register.
template <int E>
class interleave_runs {
 public:
  interleave_runs() {
    for (int m = 0; m < 3; ++m) {
      pick_[m] = _mm512_load_si512(controls.c[m][0]);
      add_[m] = _mm512_load_si512(controls.c[m][1]);
    }
  }

  ZEB_INLINE void operator()(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                             int pixels) const {
    const __m512i rv = _mm512_loadu_si512(r);
    const __m512i gv = _mm512_loadu_si512(g);
    const __m512i bv = _mm512_loadu_si512(b);
    const int bytes = 3 * E * pixels;
    for (int m = 0; m < 3; ++m) {
      const __m512i rg = _mm512_permutex2var_epi8(rv, pick_[m], gv);
      const __m512i v = _mm512_permutex2var_epi8(rg, add_[m], bv);
      const int left = bytes - 64 * m;
      if (left >= 64)
        _mm512_storeu_si512(out + 64 * m, v);
      else if (left > 0)
        _mm512_mask_storeu_epi8(out + 64 * m, _bzhi_u64(~uint64_t{0}, left), v);
    }
  }

 private:
  // Output byte 64m + k is byte i x E + e of channel c's run, where the
  // element is q = (64m + k) / E, the pixel i = q / 3, the channel c = q % 3
  // and e = (64m + k) % E. First R and G bytes (G from 64 on), then B bytes
  // into the rest (B from 64 on, the others kept in place).
  struct tables {
    alignas(64) uint8_t c[3][2][64];
  };
  static constexpr tables make() {
    tables t{};
    for (int m = 0; m < 3; ++m)
      for (int k = 0; k < 64; ++k) {
        const int q = (64 * m + k) / E;
        const int source = q / 3 * E + (64 * m + k) % E;
        const int c = q % 3;
        t.c[m][0][k] = static_cast<uint8_t>(c == 1 ? 64 + source : source);
        t.c[m][1][k] = static_cast<uint8_t>(c == 2 ? 64 + source : k);
      }
    return t;
  }
  static constexpr tables controls = make();

  __m512i pick_[3], add_[3];
};

#else

// Elsewhere the arithmetic is as fast as a lookup would be.
constexpr bool TABLE_LOOKUP = false;
template <int E>
class table_lookup;
template <int E>
class interleave_runs;

#endif

LUMORA_KERNELS_END
}  // namespace Lumora
