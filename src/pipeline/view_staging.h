#pragma once

// Views in the forms the stages read: planes the processor reads in place
// as they are, any other planar layout copied once into aligned work memory
// (rows rounded up to 128 bytes, the bytes past each row zeroed); whether
// 4:2:0 planes are read in place by the scaler.

#include "pipeline/pipeline.h"
#include "pipeline/work_planes.h"

namespace Lumora {

// yv12 as the i420 view of its planes; any other view as it is.
frame_view canonical_view(const frame_view& in);

// Whether the view's planes and strides hold its rows (null planes, short
// strides and strides beyond 32 bits refused); the reason otherwise.
pipeline_result check_view_memory(const frame_view& in);

// rgb_planar or rgb888 (any stride) as three planes; planes null when out
// of memory.
planar_frame conforming_planes(const frame_view& in, work_buffer& staging);

// The frame record of an nv12 or i420 view, and whether the 4:2:0 scaler
// reads its planes in place (aligned, strides multiples of 128).
yuv420_frame_t yuv420_record(const frame_view& in);
bool yuv420_in_place(const frame_view& in);

}  // namespace Lumora
