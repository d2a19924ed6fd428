#include "aligned_array.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace py = pybind11;

namespace lumora_py {

namespace {

// numpy's allocator interface, served from malloc with the block's start
// and size kept just below the aligned address the array sees.
struct block_header {
  void* raw;
  size_t size;
};

block_header* header_of(void* p) { return static_cast<block_header*>(p) - 1; }

// Large blocks in 2 MiB pages where the kernel offers them on request, as
// numpy's own allocator does: a fresh batch result is written by many
// threads at once, and 4 KiB faults of tens of megabytes cost more than the
// writes themselves.
void advise_huge_pages(void* p, size_t size) {
  constexpr uintptr_t HUGE = uintptr_t{1} << 21;
  if (size < 2 * HUGE) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + HUGE - 1) & ~(HUGE - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(HUGE - 1);
#ifdef MADV_HUGEPAGE
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void* aligned_malloc(void*, size_t size) {
  constexpr size_t slack = NVEC + sizeof(block_header);
  if (size > SIZE_MAX - slack) return nullptr;
  void* raw = std::malloc(size + slack);
  if (!raw) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(block_header);
  void* p = reinterpret_cast<void*>(round_up_to_mulNVEC(start));
  *header_of(p) = {raw, size};
  advise_huge_pages(p, size);
  return p;
}

void* aligned_calloc(void* ctx, size_t count, size_t elsize) {
  if (elsize != 0 && count > SIZE_MAX / elsize) return nullptr;
  void* p = aligned_malloc(ctx, count * elsize);
  if (p) std::memset(p, 0, count * elsize);
  return p;
}

void aligned_free(void*, void* p, size_t) {
  if (p) std::free(header_of(p)->raw);
}

void* aligned_realloc(void* ctx, void* p, size_t size) {
  void* q = aligned_malloc(ctx, size);
  if (q && p) {
    std::memcpy(q, p, std::min(size, header_of(p)->size));
    aligned_free(ctx, p, 0);
  }
  return q;
}

PyDataMem_Handler aligned_handler = {
    "lumora_aligned_128",
    1,
    {nullptr, aligned_malloc, aligned_calloc, aligned_realloc, aligned_free}};

PyObject* aligned_handler_capsule = nullptr;

// Makes the aligned allocator numpy's current one for its lifetime; arrays
// keep the allocator they were made with.
class aligned_allocation_scope {
 public:
  aligned_allocation_scope() : m_previous(PyDataMem_SetHandler(aligned_handler_capsule)) {
    if (!m_previous) throw py::error_already_set();
  }
  aligned_allocation_scope(const aligned_allocation_scope&) = delete;
  aligned_allocation_scope& operator=(const aligned_allocation_scope&) = delete;
  ~aligned_allocation_scope() {
    Py_XDECREF(PyDataMem_SetHandler(m_previous));
    Py_DECREF(m_previous);
  }

 private:
  PyObject* m_previous;
};

}  // namespace

void init_aligned_arrays() {
  if (_import_array() < 0) throw py::error_already_set();
  aligned_handler_capsule = PyCapsule_New(&aligned_handler, "mem_handler", nullptr);
  if (!aligned_handler_capsule) throw py::error_already_set();
}

py::array_t<uint8_t> new_aligned_array(const std::vector<py::ssize_t>& shape) {
  aligned_allocation_scope scope;
  return py::array_t<uint8_t>(shape);
}

py::array new_aligned_array(const py::dtype& dtype, const std::vector<py::ssize_t>& shape) {
  aligned_allocation_scope scope;
  return py::array(dtype, shape);
}

}  // namespace lumora_py
