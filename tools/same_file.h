#pragma once

// Whether two names reach one file (the same device and inode), so that an
// output would replace an input.

#include <string>

namespace lumora_tool {

// False when either does not exist.
bool same_file(const std::string& a, const std::string& b);

// The refusal of an output that is the input, naming both, unless
// --overwrite allows it; empty when the output may be written.
std::string output_replaces_input(const std::string& input, const std::string& output,
                                  bool overwrite);

}  // namespace lumora_tool
