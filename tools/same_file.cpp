/*
 * Detects an output that would overwrite its own input by comparing device and inode, so links and
 * different spellings of one path count as the same file.
 */
#include "same_file.h"

#include <sys/stat.h>

namespace lumora_tool {

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string output_replaces_input(const std::string& input, const std::string& output,
                                  bool overwrite) {
  // "-": the file standard output was opened on, if it is one.
  const bool to_stdout = output == "-";
  // An output that does not exist yet fails stat, counts as different and passes.
  if (overwrite || !same_file(input, to_stdout ? "/proc/self/fd/1" : output)) return "";
  return (to_stdout ? std::string("standard output") : output) + " is the input " + input +
         ": writing it would replace the input; name another output, or give --overwrite to "
         "replace it";
}

}  // namespace lumora_tool
