#pragma once

#include <pybind11/pybind11.h>

namespace lumora_py {

// _lumora.process_batch: many frames to one array on native threads.
void bind_batch(pybind11::module_& m);

}  // namespace lumora_py
