#pragma once

// Row helpers of the vertical routines: whole-vector copies and fills, and
// their exact-length forms for rows the routines write themselves.

#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

using zeb_scaler::NVEC;

// len / 128 whole vectors (len a multiple of 128).
inline void vec_copy(uint8_t* out, const uint8_t* in, int len) {
  for (int i = 0; i < len; i += NVEC) zeb_scaler::vstore(out + i, zeb_scaler::vload(in + i));
}

inline void vec_fillh(uint8_t* out, uint16_t val, int len) {
  const zeb_scaler::Vect1024 v = zeb_scaler::vsplat16(val);
  for (int i = 0; i < len; i += NVEC) zeb_scaler::vstore(out + i, v);
}

// Exactly len bytes: whole vectors, then the first len mod 128 lanes of one more.
inline void vec_copy_with_endmask(uint8_t* out, const uint8_t* in, int len) {
  const int whole = len & ~(NVEC - 1);
  vec_copy(out, in, whole);
  if (len != whole)
    zeb_scaler::vstore_first(out + whole, zeb_scaler::vload(in + whole), len - whole);
}

inline void vec_fillh_with_endmask(uint8_t* out, uint16_t val, int len) {
  const int whole = len & ~(NVEC - 1);
  vec_fillh(out, val, whole);
  if (len != whole) zeb_scaler::vstore_first(out + whole, zeb_scaler::vsplat16(val), len - whole);
}

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local
