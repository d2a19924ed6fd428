#pragma once

// What comes before the processor, planned from the sizes alone. The
// processor receives three planes: usually the input itself; for a stretch
// beyond the scaler's one-pass limit each plane after pass 1 of
// zebScalerStaged (the processor's own scaler then runs pass 2); for fit and
// fill each plane already scaled by the mode to the pre-rotation output size
// (the processor's scaler then runs at 1:1); for 4:2:0 the frame scaled in
// YUV and converted. Every scaling of RGB planes uses the frame scaler's
// options for the edge asked for (scaler_edge_options).

#include <cstdint>
#include <string>

#include "pipeline/pipeline.h"

namespace Lumora {

// A refusal with its status and reason; the ok result.
pipeline_result refusal(pipeline_status status, std::string reason);
inline pipeline_result accepted() { return {}; }

// The frame the processor scales into: the output, turned back for 90/270.
void scaled_size(const pipeline_settings& s, int& w, int& h);

// The processor's input size for a frame of in_w x in_h scaled to
// scaled_w x scaled_h (before rotation), and the work bytes of the scaling
// that comes before the processor (0: none, the input goes in as it is)
// with how it scales.
struct input_plan {
  int width = 0;
  int height = 0;
  unsigned int work = 0;
  scale_mode mode = scale_mode::stretch;
  pad_mode pad = pad_mode::gray;
  scaler_edge edge = scaler_edge::compliant;
};
pipeline_result plan_rgb_input(int in_w, int in_h, int scaled_w, int scaled_h, scale_mode mode,
                               pad_mode pad, scaler_edge edge, input_plan& plan);

// The same for a 4:2:0 frame scaled in YUV to scaled_w x scaled_h (with
// opts_COMPLIANT | opts_EXTEND: edges replicated, so the chroma edges keep
// their colour).
extern const int YUV_SCALER_OPTIONS;
// bands: the output rows split into that many bands, each with its share.
pipeline_result plan_yuv_input(yuv420_layout_t layout, int in_w, int in_h, int scaled_w,
                               int scaled_h, input_plan& plan, int bands = 1);

// What a 4:2:0 frame is scaled to in YUV before the mode runs in RGB: for
// fit the content window, for fill (and a fit the mode refuses, refused
// then with its reason) the frame's own size, converted as it is.
scale_window yuv_content(int in_w, int in_h, int scaled_w, int scaled_h, scale_mode mode);

// The processor's part: its scaler from the prepared input (plan_stride
// bytes per row) to the scaled frame, and its two frame buffers, which it
// sizes in 32 bits. in_w x in_h: the original size, for the reason.
pipeline_result check_processor(int plan_w, int plan_h, uint32_t plan_stride, int in_w, int in_h,
                                const pipeline_settings& s);

// One plane of a w x h frame at `from` (stride in_stride) scaled as the plan
// says into `to`; a query when `from` is null.
int scale_for_plan(const input_plan& plan, int w, int h, const uint8_t* from,
                   unsigned int in_stride, uint8_t* to, void* mem, unsigned int mem_len);

// The reason of a refused RGB scaling: "cannot fit 960x600 into 224x224: ...".
std::string rgb_scale_failure(scale_mode mode, int in_w, int in_h, int scaled_w, int scaled_h,
                              int result);
// The reason of a refused YUV scaling.
std::string yuv_scale_failure(int in_w, int in_h, int scaled_w, int scaled_h, int result);

}  // namespace Lumora
