#pragma once

// The kernel sets this build carries, and the one way the library reaches a
// set's kernels: every kernel family is a table of function pointers that
// each set defines in its own namespace (kv_<set>, utils/kernel_variant.h),
// and LUMORA_KERNEL_TABLE picks the active set's table per call. The
// library's code outside the kernels is told which sets exist by
// LUMORA_<SET>_KERNELS (cmake/KernelVariants.cmake).

namespace Lumora {

#if LUMORA_AVX2_KERNELS
#define LUMORA_IF_AVX2_KERNELS(X, ...) X(avx2, __VA_ARGS__)
#else
#define LUMORA_IF_AVX2_KERNELS(X, ...)
#endif
#if LUMORA_AVX512_KERNELS
#define LUMORA_IF_AVX512_KERNELS(X, ...) X(avx512, __VA_ARGS__)
#else
#define LUMORA_IF_AVX512_KERNELS(X, ...)
#endif
#if LUMORA_NEON_KERNELS
#define LUMORA_IF_NEON_KERNELS(X, ...) X(neon, __VA_ARGS__)
#else
#define LUMORA_IF_NEON_KERNELS(X, ...)
#endif

// X(name, args...) for every set built, portable first, then in the order of
// preference: the automatic choice is the last one the processor runs.
#define LUMORA_FOR_EACH_KERNEL_SET(X, ...) \
  X(portable, __VA_ARGS__)                 \
  LUMORA_IF_AVX2_KERNELS(X, __VA_ARGS__)   \
  LUMORA_IF_AVX512_KERNELS(X, __VA_ARGS__) LUMORA_IF_NEON_KERNELS(X, __VA_ARGS__)

// The position of the set for calls starting now in LUMORA_FOR_EACH_KERNEL_SET.
int active_kernel_set_index();

#define LUMORA_DECLARE_KERNEL_TABLE(set, type, table) \
  namespace kv_##set {                                \
    extern const type table;                          \
  }
#define LUMORA_KERNEL_TABLE_ADDRESS(set, type, table) &kv_##set::table,

// LUMORA_KERNEL_TABLE(type, table, accessor), at the namespace scope that
// holds the sets' namespaces: declares the table `const type table` of every
// set and defines `const type& accessor()`, the table of the set that is
// active when it is called.
#define LUMORA_KERNEL_TABLE(type, table, accessor)                             \
  LUMORA_FOR_EACH_KERNEL_SET(LUMORA_DECLARE_KERNEL_TABLE, type, table)         \
  const type& accessor() {                                                     \
    static constexpr const type* tables[] = {                                  \
        LUMORA_FOR_EACH_KERNEL_SET(LUMORA_KERNEL_TABLE_ADDRESS, type, table)}; \
    return *tables[::Lumora::active_kernel_set_index()];                       \
  }

}  // namespace Lumora
