#pragma once

// cpu_runs_<set>(): whether this processor runs the kernel set, one check
// per set the build carries (utils/kernel_sets.h). Included by the set
// choice alone (utils/kernel_select.cpp).

#if (LUMORA_AVX2_KERNELS || LUMORA_AVX512_KERNELS) && defined(__clang__)
#include <cpuid.h>
#endif

namespace Lumora {

inline bool cpu_runs_portable() { return true; }

#if (LUMORA_AVX2_KERNELS || LUMORA_AVX512_KERNELS) && defined(__clang__)
inline bool cpuid_bit(unsigned int leaf, int reg, int bit) {
  unsigned int r[4] = {};
  if (!__get_cpuid(leaf, &r[0], &r[1], &r[2], &r[3])) return false;
  return (r[reg] >> bit) & 1;
}
#endif

#if LUMORA_AVX2_KERNELS || LUMORA_AVX512_KERNELS
inline bool cpu_runs_avx2() {
  __builtin_cpu_init();
#if defined(__clang__)
  // clang's builtin knows no "x86-64-v3": its features one by one (F16C,
  // MOVBE and LZCNT from cpuid, which the builtin does not name either).
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") && cpuid_bit(1, 2, 29) &&
         cpuid_bit(1, 2, 22) && cpuid_bit(0x80000001u, 2, 5);
#else
  return __builtin_cpu_supports("x86-64-v3");
#endif
}
#endif

#if LUMORA_AVX512_KERNELS
// x86-64-v4 and VBMI, the features the set is compiled for (the builtins
// also check that the operating system saves the 512-bit state).
inline bool cpu_runs_avx512() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx512vbmi")) return false;
#if defined(__clang__)
  return cpu_runs_avx2() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
  return __builtin_cpu_supports("x86-64-v4");
#endif
}
#endif

#if LUMORA_NEON_KERNELS
// NEON is part of the aarch64 base architecture.
inline bool cpu_runs_neon() { return true; }
#endif

}  // namespace Lumora
