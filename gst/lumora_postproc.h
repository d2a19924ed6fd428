#pragma once

// lumorapostproc: camera frames (NV12, I420, RGB, RGBP) to a network's RGB
// or RGBP input, scaled, white-balanced, gamma-corrected and rotated as
// `lumora process` does, to the byte.

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define LUMORA_TYPE_POSTPROC (lumora_postproc_get_type())
G_DECLARE_FINAL_TYPE(LumoraPostproc, lumora_postproc, LUMORA, POSTPROC, GstVideoFilter)

G_END_DECLS
