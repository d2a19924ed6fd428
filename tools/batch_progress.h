#pragma once

// A batch's progress on standard error: a bar redrawn on a terminal, a line
// per file otherwise.

#include <cstddef>
#include <mutex>
#include <string>

namespace lumora_tool {

class batch_progress {
 public:
  explicit batch_progress(size_t total);

  // One file is finished: `line` is printed off a terminal (empty: nothing),
  // `failure` everywhere, above the bar on a terminal.
  void step(const std::string& line, const std::string& failure);
  // The bar with its final count on a line of its own, so that what follows
  // (the summary, after a stop too) starts a line.
  void finish();

 private:
  void draw();

  std::mutex m_mutex;
  size_t m_done = 0;
  size_t m_total;
  bool m_tty;
  bool m_drawn = false;  // a bar is on the current line
};

}  // namespace lumora_tool
