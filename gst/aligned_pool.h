#pragma once

// Buffer pools for the element's two sides: frames whose planes start on
// 128-byte boundaries with strides and plane heights padded to multiples of
// 128 (the library's layout, read and written in place), or, for a peer
// that does not read GstVideoMeta, GStreamer's default strides from a
// 128-byte-aligned start.

#include <gst/video/video.h>

namespace lumora_gst {

// A configured (not yet active) video buffer pool for `caps`; with
// `library_layout` the padded layout and GstVideoMeta on every buffer.
// Sets size to the bytes of one buffer. Null when the caps are not video.
GstBufferPool* new_frame_pool(GstCaps* caps, bool library_layout, guint& size);

// The allocation parameters both pools use: 128-byte-aligned memory.
GstAllocationParams vector_allocation_params();

}  // namespace lumora_gst
