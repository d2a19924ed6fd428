// The 4:2:0 to RGB planes conversion, for one kernel set (the arithmetic is
// explained in yuv420_kernels.h).

#include <cstddef>

#include "post_proc/yuv420_kernels.h"
#include "utils/kernel_variant.h"
#include "utils/vector/piece16.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

// Each scalar term repeated in all 16 lanes. These are built once per call, before the row loops,
// since the terms do not change within a frame.
struct channel_vectors {
  explicit channel_vectors(const yuv_channel_terms_t& t)
      : u_mul(VectH256{} + t.u.mul),
        u_flip(VectH256{} + t.u.flip),
        v_mul(VectH256{} + t.v.mul),
        v_flip(VectH256{} + t.v.flip),
        kq(VectH256{} + t.kq),
        kr(VectH256{} + t.kr) {}
  VectH256 u_mul, u_flip, v_mul, v_flip, kq, kr;
};

// q and r of one channel for 16 chroma samples (lane k: sample k).
struct chroma_terms {
  // Here q is a two's complement number that may be negative, and r stays in 0..255, which leaves
  // room for the luma product to be added to it later.
  VectH256 q, r;
};

// s: the samples times 256.
ZEB_INLINE void add_product(VectH256 s, VectH256 flip, VectH256 mul, VectH256& hi, VectH256& lo) {
  // The flip inverts only the top byte, where the sample sits: S = 200 held as 51200 becomes 55 x
  // 256 = 14080.
  s ^= flip;
  // With S = 55 and mul 100 the full product is 1408000: its high half is 21 and the top byte of
  // its low half is 124, and 21 x 256 + 124 = 5500 = 55 x 100. The 16-bit product in the next
  // statement wraps, but the wrap drops only what the high half already holds.
  hi += pmulhi_u16(s, mul);
  lo += (s * mul) >> 8;
}

// R has no u term and B no v term in any of the matrices.
template <bool UsesU, bool UsesV>
ZEB_INLINE chroma_terms channel_terms(VectH256 u, VectH256 v, const channel_vectors& c) {
  // The sums start from the channel's constants, so a term that is left out simply adds nothing.
  // For R in BT.601 limited with V = 128, the product 128 x 409 = 52352 gives 204 and 128, so hi =
  // -223 + 204 = -19 and lo = 96 + 128 = 224.
  VectH256 hi = c.kq;
  VectH256 lo = c.kr;
  if (UsesU) add_product(u, c.u_flip, c.u_mul, hi, lo);
  if (UsesV) add_product(v, c.v_flip, c.v_mul, hi, lo);
  // The sum lo holds at most three bytes, 765, so it cannot overflow a lane; its carry of 0 to 2
  // moves into q, and the rest is r.
  return {hi + (lo >> 8), lo & 0xFF};
}

// U and V times 256 of the 16 chroma samples under luma bytes i to i + 31.
template <yuv420_layout_t Layout>
ZEB_INLINE void load_chroma(const uint8_t* c1, const uint8_t* c2, int i, VectH256& u, VectH256& v) {
  if constexpr (Layout == LUMORA_YUV420_NV12) {
    // In each little-endian lane U is the low byte and V the high one. The shift lifts U and
    // pushes V out, and the mask keeps V where it is, so both end up times 256.
    const VectH256 pairs = reinterpret_cast<VectH256>(pload(c1 + i));
    u = pairs << 8;
    v = pairs & 0xFF00;
  } else {
    // Sixteen chroma bytes cover 32 luma bytes, hence i / 2. The alignment promise holds because
    // rows start on multiples of 128 and i advances by whole pieces, which makes i / 2 a multiple
    // of 16.
    u = widen_to_high_bytes(
        *reinterpret_cast<const Vect128*>(__builtin_assume_aligned(c1 + i / 2, 16)));
    v = widen_to_high_bytes(
        *reinterpret_cast<const Vect128*>(__builtin_assume_aligned(c2 + i / 2, 16)));
  }
}

// 32 luma samples: the even ones in one set of lanes, the odd ones in the
// other, so lane k of both meets chroma sample k of te (even) and to (odd).
template <bool Limited>
ZEB_INLINE void convert_piece(const uint8_t* luma, const chroma_terms (&te)[3],
                              const chroma_terms (&to)[3], uint8_t* const out[3], ptrdiff_t at) {
  const VectH256 w = reinterpret_cast<VectH256>(pload(luma + at));
  const VectH256 even = w & 0xFF;
  const VectH256 odd = w >> 8;
  // The product is the same for the three channels, so it is taken once outside the loop. It is at
  // most 255 x 42 = 10710, and adding r below 256 still fits a lane.
  const VectH256 even42 = even * 42;
  const VectH256 odd42 = odd * 42;
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    // Limited-range white, Y = 235 with q = -19 and r = 224, gives 235 - 19 = 216 here, then (9870
    // + 224) >> 8 = 39 is added for 255. Black, Y = 16, gives -3 + 3 = 0.
    VectH256 e = even + te[k].q;
    VectH256 o = odd + to[k].q;
    if (Limited) {
      e += (even42 + te[k].r) >> 8;
      o += (odd42 + to[k].r) >> 8;
    }
    // The lanes are reread as signed so that a sum below 0 packs to 0 and one above 255 packs to
    // 255; this is the clamp of the formula. Packing also puts even and odd samples back in their
    // byte order.
    pstore(out[k] + at,
           pack_even_odd_sat(reinterpret_cast<VectSH256>(e), reinterpret_cast<VectSH256>(o)));
  }
}

template <yuv420_layout_t Layout, bool Limited>
void convert_frame(const yuv420_frame_t& in, const yuv_to_rgb_terms_t& terms, uint8_t* const out[3],
                   uint32_t out_stride) {
  const int height = static_cast<int>(in.res.height);
  // Whole vectors are converted, so a width of 130 runs over 256 bytes; the strides must have room
  // for that.
  const int row_bytes = NVEC * vectors_in_row(static_cast<int>(in.res.width));
  const channel_vectors r(terms.ch[0]), g(terms.ch[1]), b(terms.ch[2]);
  // The signed pointer-sized type makes the row offsets below pointer-sized products instead of
  // 32-bit ones, which a tall frame with a large stride could overflow.
  const ptrdiff_t luma_stride = in.strides[0];
  for (int y = 0; y < height; y += 2) {
    const ptrdiff_t chroma_row = y / 2;
    const uint8_t* c1 = in.planes[1] + chroma_row * in.strides[1];
    const uint8_t* c2 =
        Layout == LUMORA_YUV420_I420 ? in.planes[2] + chroma_row * in.strides[2] : nullptr;
    const uint8_t* luma = in.planes[0] + y * luma_stride;
    uint8_t* const top[3] = {out[0] + static_cast<ptrdiff_t>(y) * out_stride,
                             out[1] + static_cast<ptrdiff_t>(y) * out_stride,
                             out[2] + static_cast<ptrdiff_t>(y) * out_stride};
    uint8_t* const bottom[3] = {top[0] + out_stride, top[1] + out_stride, top[2] + out_stride};
    // With an odd height the last chroma row serves one luma row: at height 5, y = 4 uses chroma
    // row 2 and the bottom row is neither read nor written.
    const bool two_rows = y + 1 < height;
    for (int i = 0; i < row_bytes; i += PIECE) {
      VectH256 u, v;
      load_chroma<Layout>(c1, c2, i, u, v);
      // The terms are worked out once for a 2 x 2 block and reused for even and odd samples and
      // for both rows, so the chroma work is done once per two luma rows.
      const chroma_terms t[3] = {channel_terms<false, true>(u, v, r),
                                 channel_terms<true, true>(u, v, g),
                                 channel_terms<true, false>(u, v, b)};
      convert_piece<Limited>(luma, t, t, top, i);
      if (two_rows) convert_piece<Limited>(luma + luma_stride, t, t, bottom, i);
    }
  }
}

// Turns the run-time range flag into a template argument, so the inner loops carry no test for it.
template <yuv420_layout_t Layout>
void convert_layout(const yuv420_frame_t& in, const yuv_to_rgb_terms_t& terms,
                    uint8_t* const out[3], uint32_t out_stride) {
  if (terms.limited)
    convert_frame<Layout, true>(in, terms, out, out_stride);
  else
    convert_frame<Layout, false>(in, terms, out, out_stride);
}

// The channel order R, G, B fixes which terms may be skipped; it must match the order of the term
// array and of the output planes.
ZEB_INLINE void terms_of(VectH256 u, VectH256 v, const channel_vectors (&c)[3],
                         chroma_terms (&t)[3]) {
  t[0] = channel_terms<false, true>(u, v, c[0]);
  t[1] = channel_terms<true, true>(u, v, c[1]);
  t[2] = channel_terms<true, false>(u, v, c[2]);
}

// Every luma row with its own chroma row; with Full a chroma sample per luma
// sample, split into even and odd lanes as the luma is.
template <bool Full, bool Limited>
void convert_rows(const yuv_rows_t& in, const yuv_to_rgb_terms_t& terms, uint8_t* const out[3],
                  uint32_t out_stride) {
  const int row_bytes = NVEC * vectors_in_row(in.width);
  const channel_vectors c[3] = {channel_vectors(terms.ch[0]), channel_vectors(terms.ch[1]),
                                channel_vectors(terms.ch[2])};
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* luma = in.planes[0] + static_cast<ptrdiff_t>(y) * in.strides[0];
    const uint8_t* cu = in.planes[1] + static_cast<ptrdiff_t>(y) * in.strides[1];
    const uint8_t* cv = in.planes[2] + static_cast<ptrdiff_t>(y) * in.strides[2];
    const ptrdiff_t row = static_cast<ptrdiff_t>(y) * out_stride;
    uint8_t* const rows[3] = {out[0] + row, out[1] + row, out[2] + row};
    for (int i = 0; i < row_bytes; i += PIECE) {
      chroma_terms te[3], to[3];
      if constexpr (Full) {
        // Each lane holds two neighbouring chroma samples. The shift picks the even one and the
        // mask the odd one, both times 256, so they line up with the even and odd luma lanes.
        const VectH256 u = reinterpret_cast<VectH256>(pload(cu + i));
        const VectH256 v = reinterpret_cast<VectH256>(pload(cv + i));
        terms_of(u << 8, v << 8, c, te);
        terms_of(u & 0xFF00, v & 0xFF00, c, to);
        convert_piece<Limited>(luma, te, to, rows, i);
      } else {
        VectH256 u, v;
        // In 4:2:2 a chroma sample serves two neighbouring luma samples, so one set of terms goes
        // to both the even and the odd lanes.
        load_chroma<LUMORA_YUV420_I420>(cu, cv, i, u, v);
        terms_of(u, v, c, te);
        convert_piece<Limited>(luma, te, te, rows, i);
      }
    }
  }
}

}  // namespace

void yuv_rows_to_rgb_planar_impl(const yuv_rows_t& in, const yuv_to_rgb_terms_t& terms,
                                 uint8_t* const out[3], uint32_t out_stride) {
  // Both flags are settled once per call, selecting one of four row loops.
  if (in.full_chroma)
    terms.limited ? convert_rows<true, true>(in, terms, out, out_stride)
                  : convert_rows<true, false>(in, terms, out, out_stride);
  else
    terms.limited ? convert_rows<false, true>(in, terms, out, out_stride)
                  : convert_rows<false, false>(in, terms, out, out_stride);
}

void yuv420_to_rgb_planar_impl(const yuv420_frame_t& in, const yuv_to_rgb_terms_t& terms,
                               uint8_t* const out[3], uint32_t out_stride) {
  // Any layout other than NV12 is taken as I420, so the caller must have rejected unknown layouts.
  if (in.layout == LUMORA_YUV420_NV12)
    convert_layout<LUMORA_YUV420_NV12>(in, terms, out, out_stride);
  else
    convert_layout<LUMORA_YUV420_I420>(in, terms, out, out_stride);
}

// A const object at namespace scope is local to its source file by default; extern gives the table
// external linkage so the code that selects a kernel set can refer to it.
extern const yuv420_kernels_t yuv420_kernels = {yuv420_to_rgb_planar_impl,
                                                yuv_rows_to_rgb_planar_impl};

LUMORA_KERNELS_END
}  // namespace Lumora
