/*
 * Wraps the C library's aligned allocation and keeps a process-wide count of successful blocks;
 * releasing a block leaves the count as it is.
 */
#include "utils/aligned_heap.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<size_t> allocation_count{0};
}

void* __wrap_memalign(size_t alignment, size_t size) {
  void* block = nullptr;
  // A zero size gives nullptr without asking the library, whose answer to it varies.
  if (size == 0 || posix_memalign(&block, alignment, size) != 0) return nullptr;
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void __wrap_free(void* block) { std::free(block); }

size_t aligned_heap_allocation_count() { return allocation_count.load(std::memory_order_relaxed); }
