#pragma once

// The kernel sets this build carries, for the tables that pick one per call.
// The library's code outside the kernels is told which sets exist by
// LUMORA_<SET>_KERNELS (cmake/KernelVariants.cmake).

namespace Lumora {

enum kernel_set_id { kset_portable, kset_avx2, kset_avx512, kset_neon };

#if LUMORA_AVX2_KERNELS
#define LUMORA_IF_AVX2_KERNELS(X) X(avx2)
#else
#define LUMORA_IF_AVX2_KERNELS(X)
#endif
#if LUMORA_AVX512_KERNELS
#define LUMORA_IF_AVX512_KERNELS(X) X(avx512)
#else
#define LUMORA_IF_AVX512_KERNELS(X)
#endif
#if LUMORA_NEON_KERNELS
#define LUMORA_IF_NEON_KERNELS(X) X(neon)
#else
#define LUMORA_IF_NEON_KERNELS(X)
#endif

// X(name) for every set built, portable first, then in the order of
// preference: the automatic choice is the last one the processor runs.
#define LUMORA_FOR_EACH_KERNEL_SET(X) \
  X(portable) LUMORA_IF_AVX2_KERNELS(X) LUMORA_IF_AVX512_KERNELS(X) LUMORA_IF_NEON_KERNELS(X)

// The set for calls starting now.
kernel_set_id active_kernel_set();

}  // namespace Lumora
