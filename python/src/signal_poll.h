#pragma once

// Signals during a long call made without the GIL: between frames, the
// calling thread asks Python whether a handler raised (Ctrl-C's
// KeyboardInterrupt), taking the GIL at most once per interval so that short
// frames pay nothing. The raised exception stays set on the thread for the
// caller to throw (pybind11::error_already_set) once the work has stopped.

#include <pybind11/pybind11.h>

#include <chrono>

namespace lumora_py {

class signal_poll {
 public:
  // Call with the GIL held: only the main thread runs signal handlers, so
  // any other thread never polls.
  signal_poll();

  // Whether a handler raised, now or at an earlier call. Call without the GIL.
  bool poll();
  // Whether one did, at the last poll.
  bool raised() const { return m_raised; }

 private:
  static constexpr std::chrono::milliseconds interval{10};
  bool m_main_thread;
  bool m_raised = false;
  std::chrono::steady_clock::time_point m_next;
};

}  // namespace lumora_py
