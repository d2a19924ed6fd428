#pragma once

// 4:2:0 frames from and to numpy planes: Y (H, W); NV12's chroma (ceil(H/2),
// 2 ceil(W/2)) or (ceil(H/2), ceil(W/2), 2); I420's U and V (ceil(H/2),
// ceil(W/2)) each.

#include <pybind11/numpy.h>

#include "io/yuv_file.h"
#include "lumora_common.h"

namespace lumora_py {

// Checks the arrays' types and shapes (TypeError, ValueError with the
// reason); the frame reads the planes in place when every one has the
// library's layout (128-byte aligned, row strides multiples of 128), and
// otherwise holds a copy in aligned planes. With rows_anywhere (for the
// pipeline, which reads such planes from their rows) planes whose rows are
// plain bytes at any address and stride are used in place as well. c2 is
// None for NV12.
Lumora::io::yuv_frame frame_from_arrays(pybind11::handle y, pybind11::handle c1,
                                        pybind11::handle c2, Lumora::yuv420_layout_t layout,
                                        bool rows_anywhere = false);

// The planes of a frame as fresh arrays: (y, uv) or (y, u, v).
pybind11::tuple arrays_from_frame(const Lumora::io::yuv_frame& f);

}  // namespace lumora_py
