#pragma once

// A stop asked for while the tool runs (by SIGINT, SIGTERM or SIGHUP, see
// signal_watch.h): from then on no output is moved into place (its
// temporary file is removed instead) and batches take no further file.
// Without a request, as in the Python extension, nothing changes.

namespace lumora_tool {

void request_stop(int signal_number);

// The signal that asked for the stop, or 0.
int stop_signal();

}  // namespace lumora_tool
