#pragma once

// One batch at a time per output folder: an exclusive flock on the folder
// itself (no file of its own left beside the outputs), held until the
// object goes or the process ends, however it ends, since the kernel drops
// the lock with the descriptor.

#include <string>

namespace lumora_tool {

class folder_lock {
 public:
  folder_lock() = default;
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;
  ~folder_lock();

  // False with the reason when another run holds the folder or it cannot be
  // opened.
  [[nodiscard]] bool take(const std::string& out_dir, std::string& error);

 private:
  int m_fd = -1;
};

}  // namespace lumora_tool
