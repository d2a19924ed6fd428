#pragma once

#include <pybind11/pybind11.h>

namespace lumora_py {

// _lumora.scale: every channel of an image through the staged scaler or a
// fit / fill mode.
void bind_scale(pybind11::module_& m);

}  // namespace lumora_py
