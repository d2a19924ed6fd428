/*
 * Lets readers that need a file path accept standard input: \"-\" is copied into an anonymous
 * memory file and its /proc path returned, while other paths pass through unchanged. An empty
 * result means failure, with the reason in `error`.
 */
#include "standard_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lumora_tool {

namespace {

// Copies the stream into fd, at most max_bytes; false with the reason.
bool copy_all(int from, int to, size_t max_bytes, std::string& error) {
  std::vector<char> buf(1 << 16);
  size_t total = 0;
  for (;;) {
    const ssize_t n = read(from, buf.data(), buf.size());
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("-: cannot read standard input: ") + std::strerror(errno);
      return false;
    }
    total += static_cast<size_t>(n);
    // Checked before the write, so the memory file does not grow past max_bytes.
    if (total > max_bytes) {
      error = "-: standard input passes " + std::to_string(max_bytes >> 20) +
              " MiB, more than any image the tool reads";
      return false;
    }
    // A short write also counts as failure, as the copy would be incomplete.
    if (write(to, buf.data(), static_cast<size_t>(n)) != n) {
      error = std::string("-: cannot hold standard input: ") + std::strerror(errno);
      return false;
    }
  }
}

}  // namespace

std::string readable_input(const std::string& path, size_t max_bytes, std::string& error) {
  if (path != "-") return path;
  if (isatty(STDIN_FILENO)) {
    error = "-: standard input is a terminal; pipe or redirect an image or a raw frame into it";
    return "";
  }
  // Kept open until the process ends: its path is the readers' file.
  const int fd = memfd_create("lumora-stdin", MFD_CLOEXEC);
  if (fd < 0) {
    error = std::string("-: cannot hold standard input: ") + std::strerror(errno);
    return "";
  }
  if (!copy_all(STDIN_FILENO, fd, max_bytes, error)) {
    close(fd);
    return "";
  }
  // Opening this path starts at offset 0, so the descriptor needs no rewind after the copy.
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace lumora_tool
