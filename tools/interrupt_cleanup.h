#pragma once

// Temporary files removed when the tool is interrupted (SIGINT, SIGTERM,
// SIGHUP) while it writes them: the signal's default action follows, so the
// exit status still says what stopped the tool. A long write (a stacked
// batch) otherwise leaves its partial file behind on Ctrl-C.

#include <string>

namespace lumora_tool {

// Registers the path while the object lives; at most a few at once (beyond
// that the file is simply not covered).
class interrupt_cleanup {
 public:
  explicit interrupt_cleanup(const std::string& path);
  interrupt_cleanup(const interrupt_cleanup&) = delete;
  interrupt_cleanup& operator=(const interrupt_cleanup&) = delete;
  ~interrupt_cleanup();

 private:
  int m_slot = -1;
};

}  // namespace lumora_tool
