// Which kernel set runs: decided once from the processor and the
// environment, then only the forcing switches can change it.

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "lumora_kernels.h"
#include "utils/kernel_sets.h"
#include "utils/processor_checks.h"

namespace Lumora {

namespace {

struct kernel_set_info {
  const char* name;
  bool (*runs_here)();
};

#define LUMORA_KERNEL_SET_INFO(set, ...) {#set, cpu_runs_##set},
// Same order as the tables in LUMORA_KERNEL_TABLE, so one index serves both; index 0 is portable.
constexpr kernel_set_info kernel_sets[] = {LUMORA_FOR_EACH_KERNEL_SET(LUMORA_KERNEL_SET_INFO)};
#undef LUMORA_KERNEL_SET_INFO
constexpr int kernel_set_total = static_cast<int>(sizeof(kernel_sets) / sizeof(kernel_sets[0]));

int index_of(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kernel_set_total; ++i)
    if (std::strcmp(kernel_sets[i].name, name) == 0) return i;
  return -1;
}

bool named_but_for_case(const char* name) {
  for (const kernel_set_info& set : kernel_sets)
    if (strcasecmp(set.name, name) == 0) return true;
  return false;
}

// Unset, empty and "0" leave this off; any other value, even "false", turns it on.
bool environment_forces_portable() {
  const char* v = std::getenv("LUMORA_FORCE_PORTABLE");
  return v && *v && std::strcmp(v, "0") != 0;
}

struct kernel_choice {
  bool runs[kernel_set_total] = {};
  int automatic = 0;
  std::atomic<int> active{0};
  const char* environment_refusal = nullptr;

  kernel_choice() {
    for (int i = 0; i < kernel_set_total; ++i) {
      runs[i] = kernel_sets[i].runs_here();
      // The last set that runs wins: with portable and avx2 running but not avx512, automatic ends
      // at 1.
      if (runs[i]) automatic = i;
    }
    int first = automatic;
    const char* name = std::getenv("LUMORA_KERNEL_SET");
    const int named = index_of(name);
    if (named >= 0 && runs[named]) first = named;
    if (environment_forces_portable()) {
      // Takes precedence over LUMORA_KERNEL_SET, and then no refusal is recorded, even for an
      // unknown name.
      first = 0;
    } else if (name && *name && named < 0) {
      // The lookup is case-sensitive, so "AVX2" is refused with the hint about case; the automatic
      // set stays active.
      environment_refusal = named_but_for_case(name)
                                ? "the kernel set names are lower case"
                                : "this build carries no kernel set of that name";
    } else if (named >= 0 && !runs[named]) {
      environment_refusal = "this processor cannot run that kernel set";
    }
    active.store(first, std::memory_order_relaxed);
  }
};

// Built on first use, once even with several threads; later changes to the environment have no
// effect.
kernel_choice& choice() {
  static kernel_choice c;
  return c;
}

}  // namespace

// Relaxed order is enough because the index publishes no other data: the tables it selects are
// constant.
int active_kernel_set_index() { return choice().active.load(std::memory_order_relaxed); }

// Passing false returns to the automatic choice, not to a set named in the environment.
void force_portable_kernels(bool force) {
  kernel_choice& c = choice();
  c.active.store(force ? 0 : c.automatic, std::memory_order_relaxed);
}

// Null restores the automatic choice. An unknown name or a set this processor cannot run returns
// false and leaves the active set unchanged.
bool force_kernel_set(const char* name) {
  kernel_choice& c = choice();
  if (!name) {
    c.active.store(c.automatic, std::memory_order_relaxed);
    return true;
  }
  const int i = index_of(name);
  if (i < 0 || !c.runs[i]) return false;
  c.active.store(i, std::memory_order_relaxed);
  return true;
}

// Null when the environment's request was met, absent or overridden by the portable switch.
const char* kernel_set_environment_refusal() { return choice().environment_refusal; }

const char* kernel_set_name() { return kernel_sets[active_kernel_set_index()].name; }

// An exact match on the active set, so it is false while avx512 is active.
bool avx2_kernels_in_use() { return std::strcmp(kernel_set_name(), "avx2") == 0; }

int kernel_set_count() { return kernel_set_total; }

const char* kernel_set_name_at(int index) {
  return index >= 0 && index < kernel_set_total ? kernel_sets[index].name : nullptr;
}

bool kernel_set_supported(const char* name) {
  const int i = index_of(name);
  return i >= 0 && choice().runs[i];
}

}  // namespace Lumora
