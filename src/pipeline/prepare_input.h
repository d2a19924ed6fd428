#pragma once

// The processor's input made as input_plan.h plans it, in the pipeline's
// work memory.

#include "pipeline/input_plan.h"
#include "pipeline/work_planes.h"
#include "post_proc/rgb_planar/prepared_frame_scaler.h"

namespace Lumora {

// The work memory of the steps before the processor, kept across frames,
// and the bands their scalings and conversions run in (band_pool null: one).
struct prepare_buffers {
  ThreadPool* band_pool = nullptr;
  int bands = 1;
  work_buffer work;        // the scalers' work memory
  work_buffer prescaled;   // the planes the processor receives when they are made
  work_buffer content;     // a packed fit's content, or a 4:2:0 frame converted
  work_buffer yuv_scaled;  // a 4:2:0 frame scaled in YUV
  work_buffer raw_rows;    // a raw frame's rows in 8 bits, as the demosaic reads them
  // A packed fit's scaling, kept for the next frame of its sizes, edge and
  // bands: its programs live in fit_work, which nothing else uses.
  prepared_frame_scaler fit_scaler;
  work_buffer fit_work;
};

pipeline_result no_work_memory();
frame_params_t planar_params(const planar_frame& f);

// The content (its planes 0 .. planes - 1; plane 0 again for the rest) at
// window c of the three planes of out, the rest padded as scale_plane_mode
// pads it.
void place_content(const planar_frame& content, int planes, const scale_window& c,
                   const planar_frame& out, pad_mode pad);

// Three planes scaled to scaled_w x scaled_h (before rotation) as the mode
// and the staged shrink need, or `in` itself when no step is needed.
pipeline_result prepare_planes(const planar_frame& in, int scaled_w, int scaled_h,
                               const pipeline_settings& s, work_buffer& work, work_buffer& to,
                               planar_frame& out);

// The fit of RGB888 rows (stride pixels apart, any address) to
// scaled_w x scaled_h: the content scaled from the rows in place (band by
// band), placed and padded as scale_plane_mode places and pads it.
pipeline_result prepare_packed_fit(const uint8_t* pixels, int width, int height, uint32_t stride,
                                   int scaled_w, int scaled_h, const pipeline_settings& s,
                                   prepare_buffers& b, planar_frame& out);

// A scaled 4:2:0 frame converted into out's planes in bands of rows: each
// band's rows start on an even row (its chroma row is half of it) and hold
// at least the four rows the conversion takes; 0 or the conversion's code.
int convert_in_bands(const yuv420_frame_t& yuv, const planar_frame& out, yuv_matrix_t matrix,
                     yuv_range_t range, ThreadPool* pool, int bands);

// A 4:2:0 frame (planes the scaler reads in place) scaled in YUV to
// scaled_w x scaled_h, converted, then through prepare_planes for the mode.
pipeline_result prepare_yuv(const yuv420_frame_t& in, yuv_matrix_t matrix, yuv_range_t range,
                            int scaled_w, int scaled_h, const pipeline_settings& s,
                            prepare_buffers& b, planar_frame& out);

}  // namespace Lumora
