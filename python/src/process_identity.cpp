#include "process_identity.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace lumora_py {

namespace {

std::atomic<process_identity> identity{1};

void forked_child() { identity.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

process_identity this_process() {
  // Registered before the first state records the number, so every fork
  // after that is counted; without the handler, the process id tells.
  static const bool counting = pthread_atfork(nullptr, nullptr, &forked_child) == 0;
  if (!counting) return static_cast<process_identity>(getpid()) << 32;
  return identity.load(std::memory_order_relaxed);
}

}  // namespace lumora_py
