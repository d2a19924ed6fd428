#pragma once

#include <cstdint>
#include <vector>

namespace lumora_test {

// A zeroed byte block whose data() is 128-byte aligned.
class aligned_bytes {
 public:
  explicit aligned_bytes(size_t size, uint8_t fill = 0)
      : m_size(size), m_storage(size + 128, fill) {}
  uint8_t* data() {
    auto p = reinterpret_cast<uintptr_t>(m_storage.data());
    return reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127});
  }
  size_t size() const { return m_size; }

 private:
  size_t m_size;
  std::vector<uint8_t> m_storage;
};

}  // namespace lumora_test
