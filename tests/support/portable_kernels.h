#pragma once

#include "lumora_kernels.h"

namespace lumora_test {

// Runs the enclosing scope on the portable kernels (the set whose functions
// a test names directly) and restores the previous choice.
class portable_kernels_scope {
 public:
  portable_kernels_scope() : m_was_forced(!Lumora::avx2_kernels_in_use()) {
    Lumora::force_portable_kernels(true);
  }
  ~portable_kernels_scope() { Lumora::force_portable_kernels(m_was_forced); }
  portable_kernels_scope(const portable_kernels_scope&) = delete;
  portable_kernels_scope& operator=(const portable_kernels_scope&) = delete;

 private:
  bool m_was_forced;
};

}  // namespace lumora_test
