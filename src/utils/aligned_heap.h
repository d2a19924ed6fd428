#pragma once

#include <cstddef>

// The platform's aligned heap: blocks aligned to `alignment` (a power of two),
// or nullptr when none can be had. Release with __wrap_free.
void* __wrap_memalign(size_t alignment, size_t size);
void __wrap_free(void* block);

// Number of blocks __wrap_memalign has handed out so far (for tests and tools
// that check that a call stayed off the heap).
size_t aligned_heap_allocation_count();
