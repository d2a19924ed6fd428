#pragma once

// The element's buffer pool, on both sides: memory from 128-byte
// boundaries, and GStreamer's default strides unless the user of the pool
// asks for GstVideoMeta (GST_BUFFER_POOL_OPTION_VIDEO_META). Then every
// buffer carries the meta, and the planes start on 128-byte boundaries with
// strides and plane heights padded to multiples of 128 (the library's
// layout, read and written in place), on top of any GstVideoAlignment the
// user asked for itself. A user that writes rows without reading the meta
// never asks for it, so it never gets strides it does not expect.

#include <gst/video/video.h>

namespace lumora_gst {

// A configured (not yet active) pool for `caps`; `video_meta` asks for
// GstVideoMeta, as a user of the pool would. Sets size to the bytes of one
// buffer. Null when the caps are not video.
GstBufferPool* new_frame_pool(GstCaps* caps, bool video_meta, guint& size);

// The allocation parameters of the pool: 128-byte-aligned memory.
GstAllocationParams vector_allocation_params();

}  // namespace lumora_gst
