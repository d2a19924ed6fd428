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
  if (overwrite || !same_file(input, output)) return "";
  return output + " is the input " + input +
         ": writing it would replace the input; name another output, or give --overwrite to "
         "replace it";
}

}  // namespace lumora_tool
