#pragma once

#include <pybind11/pybind11.h>

namespace lumora_py {

// yuv420_to_rgb and yuv420_scale on numpy planes.
void bind_yuv(pybind11::module_& m);

}  // namespace lumora_py
