#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "lumora_kernels.h"

namespace lumora_test {

// The kernel sets this build carries and this processor runs, portable first.
inline std::vector<std::string> runnable_kernel_sets() {
  std::vector<std::string> sets;
  for (int i = 0; i < Lumora::kernel_set_count(); ++i)
    if (Lumora::kernel_set_supported(Lumora::kernel_set_name_at(i)))
      sets.emplace_back(Lumora::kernel_set_name_at(i));
  return sets;
}

// The sets this build carries beside the portable one, runnable here or not
// (a test on a set the processor lacks reports itself skipped).
inline std::vector<std::string> built_fast_kernel_sets() {
  std::vector<std::string> sets;
  for (int i = 1; i < Lumora::kernel_set_count(); ++i)
    sets.emplace_back(Lumora::kernel_set_name_at(i));
  return sets;
}

// Every set this build carries, portable first: the parameters of a test
// that runs on each (sets the processor lacks report themselves skipped).
inline std::vector<std::string> every_kernel_set() {
  std::vector<std::string> sets{"portable"};
  for (const std::string& s : built_fast_kernel_sets()) sets.push_back(s);
  return sets;
}

// Runs the enclosing scope on the named kernel set and restores the set that
// was active before (preferring the automatic choice when that is the one).
class kernel_set_scope {
 public:
  explicit kernel_set_scope(const std::string& name)
      : m_previous(Lumora::kernel_set_name()), m_ok(Lumora::force_kernel_set(name.c_str())) {}
  // The automatic choice is always taken, and the previous set ran before.
  ~kernel_set_scope() {
    bool restored = Lumora::force_kernel_set(nullptr);
    if (m_previous != Lumora::kernel_set_name())
      restored = Lumora::force_kernel_set(m_previous.c_str());
    if (!restored) std::abort();
  }
  kernel_set_scope(const kernel_set_scope&) = delete;
  kernel_set_scope& operator=(const kernel_set_scope&) = delete;

  // False when the set could not be forced (not built, or not runnable here).
  bool ok() const { return m_ok; }

 private:
  std::string m_previous;
  bool m_ok;
};

// Runs the enclosing scope on the portable kernels (the set whose functions
// a test names directly).
class portable_kernels_scope : public kernel_set_scope {
 public:
  portable_kernels_scope() : kernel_set_scope("portable") {}
};

}  // namespace lumora_test
