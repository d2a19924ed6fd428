/*
 * Decides once whether the creating thread is Python's main thread, then checks signals there at
 * spaced-out times.
 */
#include "signal_poll.h"

#include <pythread.h>

namespace py = pybind11;

namespace lumora_py {

signal_poll::signal_poll()
    : m_main_thread(py::module_::import("threading")
                        .attr("main_thread")()
                        .attr("ident")
                        .cast<unsigned long>() == PyThread_get_thread_ident()),
      m_next(std::chrono::steady_clock::now() + interval) {}

bool signal_poll::poll() {
  // Once a handler has raised, later calls answer true at once, without the GIL or another check.
  if (m_raised || !m_main_thread) return m_raised;
  const auto now = std::chrono::steady_clock::now();
  if (now < m_next) return false;
  m_next = now + interval;
  py::gil_scoped_acquire gil;
  m_raised = PyErr_CheckSignals() != 0;
  return m_raised;
}

}  // namespace lumora_py
