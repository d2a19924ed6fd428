#pragma once

// Why a scaler refused: for the 4:2:0 scaler's res_BADSCALEPARM, the side
// or the axis that passes its limits (status_text.h has the words for every
// result code).

#include <string>

namespace Lumora {

// The smallest side the scalers take: every frame goes through one, at 1:1
// too, so these are the smallest frames the pipeline serves, input and output.
constexpr int MIN_PLANE_SIDE = 4;
constexpr int MIN_YUV420_SIDE = 7;

// Why a plane's scaling in_w x in_h -> out_w x out_h is refused with
// res_BADSCALEPARM: a side outside 4 to 65535, or the first axis whose ratio
// passes 64x zoom or 256x shrink (two passes), named with its sizes and
// ratio; otherwise the status sentence (an option or a scale).
std::string plane_refusal_text(int in_w, int in_h, int out_w, int out_h);

// Why yuv420_scale refuses in_w x in_h -> out_w x out_h with
// res_BADSCALEPARM: a side outside 7 to 65535, or the first axis whose
// ratio passes 64x zoom or 256x shrink, named with its sizes and ratio.
std::string yuv420_refusal_text(int in_w, int in_h, int out_w, int out_h);

}  // namespace Lumora
