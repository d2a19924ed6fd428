#include "yuv_input.h"

#include <cstdint>
#include <cstdio>

#include "hscaler/zeb_scaler.h"
#include "post_proc/yuv420_scale.h"
#include "image_options.h"
#include "status_text.h"

namespace lumora_tool {

using namespace Lumora::io;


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
  return why.empty() ? Lumora::scaler_status_text(res_BADSCALEPARM) : why;
}

bool resolve_yuv_input(const yuv_input_options& o, yuv_input& in, std::string& error) {
  in = yuv_input{};
  if (o.format.empty()) return true;
  if (!parse_yuv_layout(o.format, in.layout)) {
    error = "--in-format must be nv12 or i420, got '" + o.format + "'";
    return false;
  }
  switch (parse_size(o.size, in.width, in.height)) {
    case size_parse::ok: break;
    case size_parse::too_large:
      error = "--in-size " + o.size + ": a raw frame is 1 to " + std::to_string(MAX_IMAGE_SIDE) +
              " pixels per side";
      return false;
    default: error = "--in-size must be WIDTHxHEIGHT, got '" + o.size + "'"; return false;
  }
  in.raw = true;
  in.matrix = o.matrix == "bt709" ? LUMORA_YUV_BT709 : LUMORA_YUV_BT601;
  in.range = o.range == "full" ? LUMORA_YUV_FULL : LUMORA_YUV_LIMITED;
  return true;
}

namespace {

constexpr int YUV_SCALER_OPTIONS = opts_COMPLIANT | opts_EXTEND;

std::string scale_failure(int in_w, int in_h, int scaled_w, int scaled_h, int r) {
  return "cannot scale the raw frame " + std::to_string(in_w) + "x" + std::to_string(in_h) +
         " into " + std::to_string(scaled_w) + "x" + std::to_string(scaled_h) + ": " +
         (r == res_BADSCALEPARM ? yuv420_refusal_text(in_w, in_h, scaled_w, scaled_h)
                                : Lumora::scaler_status_text(r));
}

// The scaler's query for in_w x in_h -> scaled_w x scaled_h of this layout.
int query_yuv_scale(yuv420_layout_t layout, int in_w, int in_h, int scaled_w, int scaled_h) {
  size_t offsets[3] = {};
  size_t bytes = 0;
  const yuv420_frame_t from = yuv420_geometry(layout, in_w, in_h, offsets, bytes);
  const yuv420_frame_t to = yuv420_geometry(layout, scaled_w, scaled_h, offsets, bytes);
  return yuv420_scale(from, to, YUV_SCALER_OPTIONS, nullptr, 0);
}

}  // namespace

bool plan_processor_input(const yuv_input& how, int scaled_w, int scaled_h, input_plan& plan,
                          std::string& error) {
  const int r = query_yuv_scale(how.layout, how.width, how.height, scaled_w, scaled_h);
  if (r < 0) {
    error = scale_failure(how.width, how.height, scaled_w, scaled_h, r);
    return false;
  }
  plan = {scaled_w, scaled_h, static_cast<unsigned int>(r)};
  return true;
}

bool make_processor_input(const yuv_frame& in, const yuv_input& how, int scaled_w, int scaled_h,
                          processor_input& out, std::string& error) {
  yuv_input geometry = how;
  geometry.layout = in.layout();
  geometry.width = in.width();
  geometry.height = in.height();
  input_plan plan;
  if (!plan_processor_input(geometry, scaled_w, scaled_h, plan, error)) return false;
  yuv_frame scaled(in.layout(), scaled_w, scaled_h);
  plane_set work(static_cast<int>(plan.work), 1, 1);
  const int r =
      yuv420_scale(in.frame(), scaled.frame(), YUV_SCALER_OPTIONS, work.plane(0), plan.work);
  if (r != res_OK) {
    error = scale_failure(in.width(), in.height(), scaled_w, scaled_h, r);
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
