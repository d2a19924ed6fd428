#include "pipeline/refusal_texts.h"

#include <cstdint>
#include <cstdio>

#include "hscaler/zeb_scaler.h"
#include "status_text.h"

namespace Lumora {

namespace {

// The luma ratio decides: a chroma plane's ratio passes no limit that the
// luma plane's keeps.
constexpr int64_t MAX_ZOOM = 64;
constexpr int64_t MAX_SHRINK = 256;

std::string ratio_text(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, ratio < 100 ? "%.1fx" : "%.0fx", ratio);
  return text;
}

// Empty when the axis is within the ratios.
std::string axis_refusal(const char* axis, int in, int out) {
  const std::string sizes = std::to_string(in) + " -> " + std::to_string(out);
  if (out > MAX_ZOOM * in)
    return std::string("the ") + axis + " zoom " + sizes + " is " +
           ratio_text(static_cast<double>(out) / in) + ", beyond 64x";
  if (in > MAX_SHRINK * out)
    return std::string("the ") + axis + " shrink " + sizes + " is " +
           ratio_text(static_cast<double>(in) / out) + ", beyond 256x";
  return {};
}

// The side or the axis that passes the limits; empty when none does.
std::string limit_passed(int in_w, int in_h, int out_w, int out_h, int min_side,
                         const char* why_min) {
  for (int v : {in_w, in_h, out_w, out_h})
    if (v < min_side || v > 65535)
      return "each side must be " + std::to_string(min_side) + " to 65535 pixels" + why_min +
             ", and " + std::to_string(v) + " is not";
  std::string why = axis_refusal("horizontal", in_w, out_w);
  return why.empty() ? axis_refusal("vertical", in_h, out_h) : why;
}

std::string refusal_or_status(std::string why) {
  return why.empty() ? scaler_status_text(res_BADSCALEPARM) : why;
}

}  // namespace

std::string yuv420_refusal_text(int in_w, int in_h, int out_w, int out_h) {
  return refusal_or_status(limit_passed(in_w, in_h, out_w, out_h, MIN_YUV420_SIDE,
                                        " (chroma planes of 4 samples or more)"));
}

std::string plane_refusal_text(int in_w, int in_h, int out_w, int out_h) {
  return refusal_or_status(limit_passed(in_w, in_h, out_w, out_h, MIN_PLANE_SIDE,
                                        " (the scaler's kernels take 4 samples or more)"));
}

}  // namespace Lumora
