#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

// One heap block with an aligned view into it. Sizes and alignments count
// bytes; contents are neither kept across resize nor initialised.
template <typename T>
class AlignedBuffer {
  static_assert(sizeof(T) == 1, "sizes count bytes");

 public:
  AlignedBuffer() = default;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&& other) noexcept { take(other); }
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~AlignedBuffer() { clear(); }

  T* get() const { return aligned_buf_; }
  size_t size() const { return size_; }
  uintptr_t alignment() const { return alignment_; }

  // A fresh block of size + alignment bytes replaces the old one, which is
  // released only once the new one exists. Returns 1 (buffer unchanged) for
  // an alignment that is not a power of two, a size that overflows with the
  // alignment added, or no memory.
  [[nodiscard]] int resize(size_t size, uintptr_t alignment) {
    if (alignment == 0 || ((alignment - 1) & alignment) != 0) return 1;
    if (size > std::numeric_limits<size_t>::max() - alignment) return 1;
    T* block = new (std::nothrow) T[size + alignment];
    if (!block) return 1;
    clear();
    buf_ = block;
    const auto addr = reinterpret_cast<uintptr_t>(block);
    aligned_buf_ = block + (((addr + alignment - 1) & ~(alignment - 1)) - addr);
    size_ = size;
    alignment_ = alignment;
    return 0;
  }

  void clear() {
    delete[] buf_;
    buf_ = nullptr;
    aligned_buf_ = nullptr;
    size_ = 0;
    alignment_ = 0;
  }

 private:
  void take(AlignedBuffer& other) {
    buf_ = std::exchange(other.buf_, nullptr);
    aligned_buf_ = std::exchange(other.aligned_buf_, nullptr);
    size_ = std::exchange(other.size_, 0);
    alignment_ = std::exchange(other.alignment_, 0);
  }

  T* buf_ = nullptr;
  T* aligned_buf_ = nullptr;
  size_t size_ = 0;
  uintptr_t alignment_ = 0;
};
