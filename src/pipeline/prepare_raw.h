#pragma once

// The route of Bayer views: the raw rows turned into 8 bits and
// demosaicked (post_proc/bayer/raw_bands.h) a band at a time as the band
// driver asks for them, the demosaicked frame scaled as any RGB frame read
// from its rows (prepare_rows.h), with no frame-sized intermediate.

#include "pipeline/prepare_input.h"

namespace Lumora {

// The raw frame a Bayer view describes.
raw_frame_t raw_frame_of(const frame_view& in);

// The view's bits and sizes and the settings' raw values, before any
// scaler query (bad_view or bad_settings with the reason).
pipeline_result check_raw_view(const frame_view& in, const pipeline_settings& s);

// Every scaler query of the route; the processor then scales the
// pre-rotation size 1:1.
pipeline_result plan_raw_route(const frame_view& in, const pipeline_settings& s);

// The planes the processor receives.
pipeline_result prepare_raw(const frame_view& in, const pipeline_settings& s, prepare_buffers& b,
                            planar_frame& out);

}  // namespace Lumora
