#pragma once

// The vector kernels are compiled once per kernel set (see
// cmake/KernelVariants.cmake). Each compilation puts them, and every inline
// helper they are made of, into its own namespace, so that the linker never
// merges a helper of one set into another; code outside the kernels reaches
// them only through the kernel tables.
#ifndef LUMORA_KERNEL_NS
#define LUMORA_KERNEL_NS kv_portable
#endif

#define LUMORA_KERNELS_BEGIN inline namespace LUMORA_KERNEL_NS {
#define LUMORA_KERNELS_END }

// The aarch64 baseline has NEON, so the portable set sees __ARM_NEON too:
// hand-written NEON forms key on this macro, which only the NEON set has.
#if defined(LUMORA_KERNEL_SET_NEON)
#define LUMORA_NEON 1
#endif
