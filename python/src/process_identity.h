#pragma once

// Which process this is, without a system call per frame: a number that
// every fork changes in the child. State tied to the process that made it
// (mutexes that a thread of the parent may hold, threads of its own)
// records the number and is rebuilt where it differs.

#include <cstdint>

namespace lumora_py {

using process_identity = uint64_t;

process_identity this_process();

}  // namespace lumora_py
