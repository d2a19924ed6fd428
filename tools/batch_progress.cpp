/*
 * Counts finished files for several worker threads and shows the count on standard error. step and
 * finish lock the mutex and then call draw, which relies on that lock. m_drawn tells step whether
 * a bar must be wiped before a failure is printed.
 */
#include "batch_progress.h"

#include <unistd.h>

#include <cstdio>

namespace lumora_tool {

batch_progress::batch_progress(size_t total) : m_total(total), m_tty(isatty(STDERR_FILENO) != 0) {}

void batch_progress::step(const std::string& line, const std::string& failure) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_done;
  if (!failure.empty()) {
    if (m_drawn) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "lumora: %s\n", failure.c_str());
    m_drawn = false;
  } else if (!m_tty && !line.empty()) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (m_tty) draw();
}

void batch_progress::finish() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_tty) return;
  draw();  // again: a stop's note may have taken the bar's line
  std::fprintf(stderr, "\n");
  m_drawn = false;
}

void batch_progress::draw() {
  const int width = 30;
  // 3 of 10 fill 30 * 3 / 10 = 9 cells; a total of 0 shows a full bar.
  const int filled = m_total ? static_cast<int>(width * m_done / m_total) : width;
  std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
               std::string(width - filled, ' ').c_str(), m_done, m_total);
  std::fflush(stderr);
  m_drawn = true;
}

}  // namespace lumora_tool
