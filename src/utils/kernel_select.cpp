// Which kernel set runs: decided once from the processor and the
// environment, then only the forcing switch can change it.

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "lumora_kernels.h"

namespace Lumora {

namespace {

bool cpu_runs_avx2_kernels() {
#if LUMORA_AVX2_KERNELS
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
