#pragma once

// Temporary files removed when the tool is interrupted (SIGINT, SIGTERM,
// SIGHUP) while it writes them: the signal's default action follows, so the
// exit status still says what stopped the tool. A long write (a stacked
// batch) otherwise leaves its partial file behind on Ctrl-C.

#include <string>

namespace lumora_tool {

// Registers the path for removal should the tool be interrupted: a handle
// for release, or -1 when it cannot be covered (at most a few at once, and
// paths shorter than the system's limit).
int watch_temporary(const std::string& path);
void release_temporary(int handle);

}  // namespace lumora_tool
