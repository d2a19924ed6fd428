// Which kernel set runs: decided once from the processor and the
// environment, then only the forcing switch can change it.

#include <atomic>
#if defined(__clang__)
#include <cpuid.h>
#endif
#include <cstdlib>
#include <cstring>

#include "lumora_kernels.h"

namespace Lumora {

namespace {

#if LUMORA_AVX2_KERNELS && defined(__clang__)
bool cpuid_bit(unsigned int leaf, int reg, int bit) {
  unsigned int r[4] = {};
  if (!__get_cpuid(leaf, &r[0], &r[1], &r[2], &r[3])) return false;
  return (r[reg] >> bit) & 1;
}
#endif

bool cpu_runs_avx2_kernels() {
#if LUMORA_AVX2_KERNELS && defined(__clang__)
  // clang's builtin knows no "x86-64-v3": its features one by one (F16C,
  // MOVBE and LZCNT from cpuid, which the builtin does not name either).
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
         cpuid_bit(1, 2, 29) && cpuid_bit(1, 2, 22) && cpuid_bit(0x80000001u, 2, 5);
#elif LUMORA_AVX2_KERNELS
  __builtin_cpu_init();
  return __builtin_cpu_supports("x86-64-v3");
#else
  return false;
#endif
}

bool environment_forces_portable() {
  const char* v = std::getenv("LUMORA_FORCE_PORTABLE");
  return v && *v && std::strcmp(v, "0") != 0;
}

struct kernel_choice {
  const bool cpu_ok = cpu_runs_avx2_kernels();
  std::atomic<bool> forced{environment_forces_portable()};
};

kernel_choice& choice() {
  static kernel_choice c;
  return c;
}

}  // namespace

void force_portable_kernels(bool force) { choice().forced.store(force, std::memory_order_relaxed); }

bool avx2_kernels_in_use() {
  const kernel_choice& c = choice();
  return c.cpu_ok && !c.forced.load(std::memory_order_relaxed);
}

}  // namespace Lumora
