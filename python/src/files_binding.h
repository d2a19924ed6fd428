#pragma once

#include <pybind11/pybind11.h>

namespace lumora_py {

// _lumora.read_image / write_image (the tool's image files) and
// batch_output_paths (the names `lumora batch` gives its outputs).
void bind_files(pybind11::module_& m);

}  // namespace lumora_py
