/*
 * Builds one output path per input, in the same order, numbering stems that repeat.
 */
#include "io/batch_names.h"

#include <filesystem>
#include <map>

namespace Lumora::io {

std::vector<std::string> batch_output_paths(const std::vector<std::string>& inputs,
                                            const std::string& out_dir, const std::string& ext) {
  std::vector<std::string> out;
  std::map<std::string, int> seen;
  for (const std::string& in : inputs) {
    const std::string stem = std::filesystem::path(in).stem().string();
    // The count starts at 1, so a/x.png and b/x.jpg with ext png give x.png and x_2.png.
    const int n = ++seen[stem];
    const std::string name = n == 1 ? stem : stem + "_" + std::to_string(n);
    out.push_back((std::filesystem::path(out_dir) / (name + "." + ext)).string());
  }
  return out;
}

}  // namespace Lumora::io
