#include "interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace lumora_tool {

namespace {

constexpr int SLOTS = 8;
constexpr size_t PATH_BYTES = 4096;

// The handler reads only these: a flag per slot, set after its path is
// complete and cleared before the path is reused.
char g_paths[SLOTS][PATH_BYTES];
std::atomic<bool> g_used[SLOTS];
std::mutex g_mutex;  // between registering threads only
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int sig) {
  for (int i = 0; i < SLOTS; ++i)
    if (g_used[i].load()) unlink(g_paths[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : SIGNALS) {
      struct sigaction old {};
      sigaction(sig, nullptr, &old);
      if (old.sa_handler == SIG_IGN) continue;  // e.g. nohup: keep ignoring
      struct sigaction sa {};
      sa.sa_handler = on_signal;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
  });
}

}  // namespace

int watch_temporary(const std::string& path) {
  if (path.size() >= PATH_BYTES) return -1;
  install_once();
  std::lock_guard<std::mutex> lock(g_mutex);
  for (int i = 0; i < SLOTS; ++i) {
    if (g_used[i].load()) continue;
    std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
    g_used[i].store(true);
    return i;
  }
  return -1;
}

void release_temporary(int handle) {
  if (handle < 0 || handle >= SLOTS) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_used[handle].store(false);
}

}  // namespace lumora_tool
