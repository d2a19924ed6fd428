#pragma once

// The vector kernels are compiled once per instruction set (see
// cmake/KernelVariants.cmake). Each compilation puts them, and every inline
// helper they are made of, into its own namespace, so that the linker never
// merges an AVX2 helper into the portable set; code outside the kernels
// reaches them only through the kernel tables.
#ifndef LUMORA_KERNEL_NS
#define LUMORA_KERNEL_NS kv_portable
#endif

#define LUMORA_KERNELS_BEGIN inline namespace LUMORA_KERNEL_NS {
#define LUMORA_KERNELS_END }
