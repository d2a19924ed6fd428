#pragma once

// Test buffers whose every byte outside the region a kernel may touch is a
// canary: checks report any byte written outside it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumora_test {

constexpr uint8_t CANARY = 0xA5;

// A plane of `rows` rows of `pitch` bytes, 128-aligned, with guard rows above
// and below; every byte starts as the canary.
class guarded_plane {
 public:
  guarded_plane(int rows, int pitch, int guard_rows = 2)
      : m_rows(rows),
        m_pitch(pitch),
        m_guard(guard_rows),
        m_storage(static_cast<size_t>(rows + 2 * guard_rows) * pitch + 128, CANARY) {}

  uint8_t* data() { return base() + static_cast<size_t>(m_guard) * m_pitch; }
  uint8_t* row(int r) { return data() + static_cast<ptrdiff_t>(r) * m_pitch; }
  int pitch() const { return m_pitch; }
  int rows() const { return m_rows; }

  // True when every byte outside the first `width` bytes of each row is
  // still the canary (guard rows included).
  bool canaries_intact(int width) {
    uint8_t* b = base();
    const int total = m_rows + 2 * m_guard;
    for (int r = 0; r < total; ++r) {
      const bool inside = r >= m_guard && r < m_guard + m_rows;
      for (int x = inside ? width : 0; x < m_pitch; ++x)
        if (b[static_cast<size_t>(r) * m_pitch + x] != CANARY) return false;
    }
    return true;
  }

 private:
  uint8_t* base() {
    auto p = reinterpret_cast<uintptr_t>(m_storage.data());
    return reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127});
  }
  int m_rows;
  int m_pitch;
  int m_guard;
  std::vector<uint8_t> m_storage;
};

// A 128-aligned block of `size` bytes between two canary guards; every byte
// starts as the canary.
class canary_block {
 public:
  explicit canary_block(size_t size) : m_size(size), m_storage(size + 2 * GUARD + 128, CANARY) {}
  uint8_t* data() {
    const auto p = reinterpret_cast<uintptr_t>(m_storage.data()) + GUARD;
    return reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127});
  }
  size_t size() const { return m_size; }

  // True when every byte that differs from the canary, guards included, is
  // inside the block at an offset `written` accepts.
  template <typename Written>
  bool only_written_where(Written written) {
    return matches([&](size_t off, uint8_t v) { return v == CANARY || written(off); });
  }
  // True when the block holds `expected` and both guards the canary.
  bool holds(const std::vector<uint8_t>& expected) {
    return matches([&](size_t off, uint8_t v) { return v == expected[off]; });
  }

 private:
  static constexpr size_t GUARD = 256;

  // ok(offset, value) for every byte of the block; the guards must hold the canary.
  template <typename Ok>
  bool matches(Ok ok) {
    const uint8_t* d = data();
    for (const uint8_t* p = m_storage.data(); p < m_storage.data() + m_storage.size(); ++p) {
      const ptrdiff_t off = p - d;
      const bool inside = off >= 0 && static_cast<size_t>(off) < m_size;
      if (inside ? !ok(static_cast<size_t>(off), *p) : *p != CANARY) return false;
    }
    return true;
  }

  size_t m_size;
  std::vector<uint8_t> m_storage;
};

}  // namespace lumora_test
