#pragma once

#include <pybind11/pybind11.h>

namespace lumora_py {

// _lumora.VideoReader: a video file's frames through the pipeline into one
// array (lumora_video), decoding with the GIL released.
void bind_video(pybind11::module_& m);

}  // namespace lumora_py
