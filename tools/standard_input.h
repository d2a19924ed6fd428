#pragma once

// "-" as an input file: standard input, held in an anonymous memory file so
// the readers (which open a path, some twice) read it like any file and
// nothing is left on the disk, however the tool ends.

#include <string>

namespace lumora_tool {

// For "-", standard input copied into memory and a path that reads it; any
// other path as it is. Empty with the reason when standard input is a
// terminal, cannot be read or passes `max_bytes`.
std::string readable_input(const std::string& path, size_t max_bytes, std::string& error);

}  // namespace lumora_tool
