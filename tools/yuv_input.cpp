#include "yuv_input.h"

#include <cstdint>
#include <cstdio>

#include "hscaler/zeb_scaler.h"
#include "post_proc/yuv420_scale.h"
#include "image_options.h"
#include "tool_errors.h"

namespace lumora_tool {

using namespace Lumora;

void add_yuv_input_options(CLI::App& c, yuv_input_options& o, bool colour) {
  auto* format = c.add_option("--in-format", o.format, "Inputs are raw 4:2:0 frames: nv12 or i420")
                     ->check(CLI::IsMember({"nv12", "i420"}));
  auto* size = c.add_option("--in-size", o.size, "Size WIDTHxHEIGHT of the raw input frames");
  format->needs(size);
  size->needs(format);
  if (!colour) return;
  c.add_option("--matrix", o.matrix, "Colour matrix of the raw frames: bt601 or bt709")
      ->check(CLI::IsMember({"bt601", "bt709"}))
      ->needs(format)
      ->capture_default_str();
  c.add_option("--range", o.range, "Range of the raw frames: limited or full")
      ->check(CLI::IsMember({"limited", "full"}))
      ->needs(format)
      ->capture_default_str();
}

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

bool side_scalable(int v) { return v >= 7 && v <= 65535; }

}  // namespace

std::string yuv420_refusal_text(int in_w, int in_h, int out_w, int out_h) {
  if (!side_scalable(in_w) || !side_scalable(in_h) || !side_scalable(out_w) || !side_scalable(out_h))
    return "each side must be 7 to 65535 pixels (chroma planes of 4 samples or more)";
  std::string why = axis_refusal("horizontal", in_w, out_w);
  if (why.empty()) why = axis_refusal("vertical", in_h, out_h);
  return why.empty() ? scaler_result_text(res_BADSCALEPARM) : why;
}

bool resolve_yuv_input(const yuv_input_options& o, yuv_input& in, std::string& error) {
  in = yuv_input{};
  if (o.format.empty()) return true;
  if (!parse_yuv_layout(o.format, in.layout)) {
    error = "--in-format must be nv12 or i420, got '" + o.format + "'";
    return false;
  }
  if (!parse_size(o.size, in.width, in.height)) {
    error = "--in-size must be WIDTHxHEIGHT, got '" + o.size + "'";
    return false;
  }
  in.raw = true;
  in.matrix = o.matrix == "bt709" ? LUMORA_YUV_BT709 : LUMORA_YUV_BT601;
  in.range = o.range == "full" ? LUMORA_YUV_FULL : LUMORA_YUV_LIMITED;
  return true;
}

bool make_processor_input(const yuv_frame& in, const yuv_input& how, int scaled_w, int scaled_h,
                          processor_input& out, std::string& error) {
  constexpr int options = opts_COMPLIANT | opts_EXTEND;
  const std::string sizes = std::to_string(in.width()) + "x" + std::to_string(in.height()) +
                            " into " + std::to_string(scaled_w) + "x" + std::to_string(scaled_h);
  yuv_frame scaled(in.layout(), scaled_w, scaled_h);
  yuv420_frame_t query = in.frame();
  query.planes[0] = nullptr;
  int r = yuv420_scale(query, scaled.frame(), options, nullptr, 0);
  if (r >= 0) {
    plane_set work(r, 1, 1);
    r = yuv420_scale(in.frame(), scaled.frame(), options, work.plane(0), static_cast<unsigned>(r));
  }
  if (r != res_OK) {
    error = "cannot scale the raw frame " + sizes + ": " +
            (r == res_BADSCALEPARM ? yuv420_refusal_text(in.width(), in.height(), scaled_w, scaled_h)
                                   : scaler_result_text(r));
    return false;
  }
  allocate_processor_input(out, scaled_w, scaled_h);
  const frame_params_t planar{{static_cast<uint32_t>(scaled_w), static_cast<uint32_t>(scaled_h)},
                              out.frame.stride, out.frame.lines, LUMORA_FORMAT_RGB8_PLANAR};
  const int c = yuv420_to_rgb_planar(scaled.frame(), planar, out.frame.planes, how.matrix, how.range);
  if (c != 0) {
    error = "cannot convert the raw frame (code " + std::to_string(c) + ")";
    return false;
  }
  return true;
}

}  // namespace lumora_tool
