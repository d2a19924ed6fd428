/*
 * Guards an output folder with a non-blocking flock on the folder's own descriptor, which the
 * object keeps open while it holds the lock.
 */
#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumora_tool {

folder_lock::~folder_lock() {
  if (m_fd >= 0) close(m_fd);
}

bool folder_lock::take(const std::string& out_dir, std::string& error) {
  m_fd = open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) {
    error = out_dir + ": cannot open the folder: " + std::strerror(errno);
    return false;
  }
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
  error = out_dir +
          ": another lumora batch is writing into this folder; wait for it to finish, "
          "or choose another --out-dir";
  close(m_fd);
  // The reset keeps the destructor from closing the same descriptor a second time.
  m_fd = -1;
  return false;
}

}  // namespace lumora_tool
