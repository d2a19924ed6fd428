#pragma once

// The output's size and pixel-aspect-ratio where downstream leaves them
// open, chosen as GStreamer's scalers choose them: the input's display
// aspect (width x height x pixel aspect) is kept when a side or the pixel
// aspect is free, the input's size is kept where it can be, and the pixel
// aspect is carried through (square pixels stay unnamed, as in the input).

#include <gst/gst.h>

namespace lumora_gst {

// Fixates "width", "height" and "pixel-aspect-ratio" of `out` for the
// fixed input `in`; `quarter_turn`: the input is turned by 90 or 270
// degrees first (its sides and its pixel aspect swapped). Fields that
// cannot be chosen this way (an overflowing aspect) are left as they are.
void fixate_display_aspect(const GstStructure* in, GstStructure* out, bool quarter_turn);

}  // namespace lumora_gst
