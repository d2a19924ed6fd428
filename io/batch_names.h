#pragma once

// Where `lumora batch` (and the Python batches) put each input's output.

#include <string>
#include <vector>

namespace Lumora::io {

// The input's stem plus "." ext in out_dir; a stem seen before gets "_2",
// "_3", ... in input order.
std::vector<std::string> batch_output_paths(const std::vector<std::string>& inputs,
                                            const std::string& out_dir, const std::string& ext);

}  // namespace Lumora::io
