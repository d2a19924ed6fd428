#include "signal_watch.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "interrupt_cleanup.h"
#include "io/write_hooks.h"
#include "stop_request.h"

namespace lumora_tool {

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// A repeat within this time is the same request delivered twice (timeout(1)
// signals the command and then its process group), not a second Ctrl-C.
constexpr auto REPEAT_WINDOW = std::chrono::milliseconds(500);

void wait_for_signals(sigset_t set) {
  std::chrono::steady_clock::time_point first;
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (stop_signal() != 0) {
      if (std::chrono::steady_clock::now() - first >= REPEAT_WINDOW) _exit(128 + sig);
      continue;
    }
    first = std::chrono::steady_clock::now();
    request_stop(sig);
    // On a terminal, over a progress bar's line rather than after it.
    static const char note[] = "\r\033[Klumora: stopping (again to stop at once)\n";
    const int skip = isatty(STDERR_FILENO) ? 0 : 4;
    (void)!write(STDERR_FILENO, note + skip, sizeof note - 1 - skip);
  }
}

bool stop_requested() { return stop_signal() != 0; }

}  // namespace

void watch_stop_signals() {
  Lumora::io::set_write_hooks({stop_requested, watch_temporary, release_temporary});
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(wait_for_signals, set).detach();
}

int exit_code_after_stop(int rc) {
  const int sig = stop_signal();
  return sig != 0 ? 128 + sig : rc;
}

}  // namespace lumora_tool
