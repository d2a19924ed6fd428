#pragma once

// Input planes whose rows each end exactly at an inaccessible page, with an
// inaccessible row's worth of pages before the first row: any read past a
// row's width rounded up to 128 bytes, or of a row above the plane, faults.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace lumora_test {

class guard_page_plane {
 public:
  guard_page_plane(int rows, int width) : m_rows(rows) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t row_bytes = (static_cast<size_t>(width) + 127) & ~size_t{127};
    const size_t row_pages = (row_bytes + page - 1) / page * page;
    m_pitch = row_pages + page;
    m_size = m_pitch * (static_cast<size_t>(rows) + 1);
    void* p = mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    m_map = static_cast<uint8_t*>(p);
    for (int r = 1; r <= rows; ++r)
      mprotect(m_map + r * m_pitch, row_pages, PROT_READ | PROT_WRITE);
    m_base = m_map + m_pitch + (row_pages - row_bytes);
  }
  guard_page_plane(const guard_page_plane&) = delete;
  guard_page_plane& operator=(const guard_page_plane&) = delete;
  ~guard_page_plane() { munmap(m_map, m_size); }

  uint8_t* row(int r) { return m_base + static_cast<size_t>(r) * m_pitch; }
  uint8_t* data() { return m_base; }
  unsigned int pitch() const { return static_cast<unsigned int>(m_pitch); }
  int rows() const { return m_rows; }

 private:
  int m_rows;
  size_t m_pitch = 0;
  size_t m_size = 0;
  uint8_t* m_map = nullptr;
  uint8_t* m_base = nullptr;
};

// A contiguous block of `rows` rows of `stride` bytes (any multiple of 128)
// between two inaccessible pages: a read below the last row's end or above
// the first row faults. Unlike guard_page_plane the stride is free, so
// kernels that pick their method by stride can be checked on every method.
class guard_page_block {
 public:
  guard_page_block(int rows, int stride) : m_stride(stride) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(stride);
    const size_t body = (bytes + page - 1) / page * page;
    m_size = body + 2 * page;
    void* p = mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    m_map = static_cast<uint8_t*>(p);
    mprotect(m_map + page, body, PROT_READ | PROT_WRITE);
    m_base = m_map + page + (body - bytes);
  }
  guard_page_block(const guard_page_block&) = delete;
  guard_page_block& operator=(const guard_page_block&) = delete;
  ~guard_page_block() { munmap(m_map, m_size); }

  uint8_t* row(int r) { return m_base + static_cast<size_t>(r) * static_cast<size_t>(m_stride); }
  uint8_t* data() { return m_base; }
  int stride() const { return m_stride; }

 private:
  int m_stride;
  size_t m_size = 0;
  uint8_t* m_map = nullptr;
  uint8_t* m_base = nullptr;
};

}  // namespace lumora_test
