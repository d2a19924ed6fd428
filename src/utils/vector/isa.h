#pragma once

// The instruction sets under the vector layer. Only the layer's headers
// (src/utils/vector/) include this and write a form of an operation per set;
// the kernels are written once over the layer's operations.
//
// Each kernel set compiles the layer with its own target flags
// (cmake/KernelVariants.cmake): the AVX-512 set sees __AVX512VBMI__ and
// __AVX2__, the AVX2 set __AVX2__, the NEON set LUMORA_NEON; the portable
// set none of them.

#include "utils/kernel_variant.h"  // LUMORA_NEON
#include "utils/vector/vector_size.h"

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(LUMORA_NEON)
#include <arm_neon.h>
#endif

#define ZEB_INLINE inline __attribute__((always_inline))
