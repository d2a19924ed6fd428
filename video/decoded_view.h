#pragma once

// A decoded frame as the pipeline reads it, over the decoder's own planes:
// the layout from the pixel format, the matrix and range from the frame's
// colour tags.

#include <string>

#include "video/ffmpeg_handles.h"
#include "video/video_reader.h"

namespace Lumora::video {

// The pipeline's layout of a decoder format; false for formats it cannot
// read.
bool layout_of(AVPixelFormat format, pixel_format& layout);
// Why a format is refused, naming it.
std::string format_refusal(AVPixelFormat format);

// The matrix of a colour space; an unstated one is BT.709 from 720 rows up
// and BT.601 below, as players assume. False for matrices the pipeline
// lacks (e.g. BT.2020).
bool matrix_of(AVColorSpace space, int height, yuv_matrix_t& matrix);
yuv_range_t range_of(AVColorRange range, AVPixelFormat format);

// Refuses a frame whose format or matrix the pipeline cannot read, naming
// it.
video_result decoded_view(const AVFrame& frame, frame_view& view);

}  // namespace Lumora::video
