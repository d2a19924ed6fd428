#pragma once

// Ctrl-C, SIGTERM and SIGHUP for the tool. The first one asks for a stop
// (stop_request.h): work in progress ends without moving its output into
// place, so no temporary file is left, and the tool exits 128 + the signal
// (130, 143, 129). A second one (half a second or more later) ends the
// process at once; the temporary
// files it leaves belong to a process that is gone, and the next run
// beside them removes them.

namespace lumora_tool {

// Blocks the three signals in this thread and every thread started after
// it, and starts the thread that waits for them. Call first in main.
void watch_stop_signals();

// The exit code for a run that was asked to stop, or `rc` when none was.
int exit_code_after_stop(int rc);

}  // namespace lumora_tool
