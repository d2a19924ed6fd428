/*
 * Keeps the stop request in one atomic integer that threads can set and poll.
 */
#include "stop_request.h"

#include <atomic>

namespace lumora_tool {

namespace {
std::atomic<int> g_stop_signal{0};
}  // namespace

void request_stop(int signal_number) { g_stop_signal.store(signal_number); }

int stop_signal() { return g_stop_signal.load(); }

}  // namespace lumora_tool
