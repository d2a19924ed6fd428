#pragma once

// The value types of the vector layer, one name each. The 128-byte vector is
// the unit of every kernel; the narrower types are the pieces an operation
// works on where a set's registers are narrower (32 bytes: one AVX2
// register, two NEON registers).

#include <cstdint>

#include "utils/kernel_variant.h"
#include "utils/vector/vector_size.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

typedef uint8_t Vect1024 __attribute__((vector_size(NVEC)));
typedef uint16_t VectH1024 __attribute__((vector_size(NVEC)));  // 64 halfword lanes

// Two vectors handled as one value (a widened row segment, or a pair of rows).
struct Vect2048 {
  Vect1024 lo;
  Vect1024 hi;
};

// N vectors handled as one value (N = 2 or 4).
template <int N>
struct VectPack {
  Vect1024 v[N];
};

typedef uint8_t Vect256 __attribute__((vector_size(32)));
typedef uint16_t VectH256 __attribute__((vector_size(32)));
typedef int16_t VectSH256 __attribute__((vector_size(32)));
typedef uint32_t VectW512 __attribute__((vector_size(64)));
typedef uint8_t Vect128 __attribute__((vector_size(16)));

// Sixteen lanes of the tensor stage's element arithmetic.
typedef int8_t I8x16 __attribute__((vector_size(16)));
typedef int32_t I32x16 __attribute__((vector_size(64)));
typedef float F32x16 __attribute__((vector_size(64)));

LUMORA_KERNELS_END
}  // namespace zeb_scaler
