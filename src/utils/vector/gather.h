#pragma once

// Byte gathers by an index row, in the form of each kernel set.

#include <cstdint>

#include "utils/vector/isa.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

// run0[j] = t0[ctrl[j]] and run1[j] = t1[ctrl[j]] for j < npix, lanes up to
// the next multiple of 16 receiving don't-care values. The indices of each
// group of 16 lanes lie in the WINDOWS (3 or 4) 16-byte windows of the
// tables starting at the 16-byte boundary at or below the group's first
// index.
template <int WINDOWS>
ZEB_INLINE void gather_by_index_x2(const uint8_t* t0, const uint8_t* t1, const uint8_t* ctrl,
                                   int npix, uint8_t* run0, uint8_t* run1) {
  static_assert(WINDOWS == 3 || WINDOWS == 4);
#if defined(__AVX2__)
  for (int b = 0; b < npix; b += 16) {
    const int base = ctrl[b] & ~15;
    __m128i idx = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ctrl + b)),
                               _mm_set1_epi8(static_cast<char>(base)));
    __m128i r0 = _mm_setzero_si128();
    __m128i r1 = _mm_setzero_si128();
    for (int w = 0; w < WINDOWS; ++w) {
      // Lanes of this window keep their index below 16 with bit 7 clear
      // (0x70 + i); lanes above or below it saturate past 0x7F and select
      // zero.
      const __m128i sel = _mm_adds_epu8(idx, _mm_set1_epi8(0x70));
      const auto* w0 = reinterpret_cast<const __m128i*>(t0 + base + 16 * w);
      const auto* w1 = reinterpret_cast<const __m128i*>(t1 + base + 16 * w);
      r0 = _mm_or_si128(r0, _mm_shuffle_epi8(_mm_load_si128(w0), sel));
      r1 = _mm_or_si128(r1, _mm_shuffle_epi8(_mm_load_si128(w1), sel));
      idx = _mm_sub_epi8(idx, _mm_set1_epi8(16));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run0 + b), r0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run1 + b), r1);
  }
#elif defined(LUMORA_NEON)
  // One table lookup over the three or four windows (indices past them
  // give 0, as the saturated selections do above).
  for (int b = 0; b < npix; b += 16) {
    const int base = ctrl[b] & ~15;
    const uint8x16_t idx = vsubq_u8(vld1q_u8(ctrl + b), vdupq_n_u8(static_cast<uint8_t>(base)));
    const uint8_t* w0 = t0 + base;
    const uint8_t* w1 = t1 + base;
    if constexpr (WINDOWS == 4) {
      vst1q_u8(run0 + b, vqtbl4q_u8(vld1q_u8_x4(w0), idx));
      vst1q_u8(run1 + b, vqtbl4q_u8(vld1q_u8_x4(w1), idx));
    } else {
      vst1q_u8(run0 + b, vqtbl3q_u8(vld1q_u8_x3(w0), idx));
      vst1q_u8(run1 + b, vqtbl3q_u8(vld1q_u8_x3(w1), idx));
    }
  }
#else
  for (int j = 0; j < npix; ++j) {
    run0[j] = t0[ctrl[j]];
    run1[j] = t1[ctrl[j]];
  }
#endif
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
