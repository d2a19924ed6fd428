#pragma once

#include <pybind11/pybind11.h>

namespace lumora_py {

// _lumora.Pipeline: an RgbPlanarProcessor with its own pool and input
// planes, kept across calls; _lumora.gamma_lut: the tool's gamma curve.
void bind_pipeline(pybind11::module_& m);

}  // namespace lumora_py
