/*
 * Prepares frames for the RGB planar processor: it turns packed or grey images into three padded
 * planes and does the scaling that has to happen before the processor runs. plan_processor_input
 * works out the size to hand over and the scratch memory needed, without touching pixels;
 * make_processor_input follows that plan for each plane. make_packed_fit_input is a separate route
 * that goes from packed RGB to a padded, fitted frame in one call. The frames produced are views
 * into a plane_set or into the caller's planes, so that storage must outlive them.
 */
#include "processor_input.h"

#include <cstring>

#include "hscaler/zeb_scaler.h"
#include "post_proc/rgb_planar/rgb_packed_scaler.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "status_text.h"

namespace lumora_tool {

using namespace Lumora::io;


namespace {

// Rounds up to a multiple of 128: 640 stays 640, 641 becomes 768. Meant for sizes of 0 and above,
// since a negative one turns into a huge unsigned value.
uint32_t round128(int x) { return (static_cast<uint32_t>(x) + 127) & ~127u; }

// Puts the three planes one after the other in a single block, with both the stride and the line
// count rounded up. A 641x1080 frame gets 768 x 1152 bytes per plane. The first frame, with its
// null pointer, serves only to compute these numbers; the returned one points into storage.
planar_frame allocate(plane_set& storage, int w, int h) {
  const planar_frame f{nullptr, w, h, round128(w), round128(h)};
  storage = plane_set(static_cast<int>(f.stride), static_cast<int>(f.lines) * 3, 1);
  return {storage.plane(0), w, h, f.stride, f.lines};
}

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

const char* mode_name(Lumora::scale_mode mode) {
  switch (mode) {
    case Lumora::scale_mode::fit: return "fit";
    case Lumora::scale_mode::fill: return "fill";
    default: return "scale";
  }
}

// The modes scale a window worked out from the sizes, so a bad-parameter status may concern a part
// the user never named; the longer text covers that. A stretch gets the scaler's own wording.
std::string failure_text(Lumora::scale_mode mode, int result) {
  if (mode != Lumora::scale_mode::stretch && result == res_BADSCALEPARM)
    return "a side of the image, of the output or of the part the mode keeps is outside 4 to "
           "65535 samples, or a shrink exceeds 256x";
  return Lumora::scaler_status_text(result);
}

}  // namespace

void allocate_processor_input(processor_input& out, int w, int h) {
  out.frame = allocate(out.scaled, w, h);
}

planar_frame planar_copy(const packed_frame& in, plane_set& storage) {
  const planar_frame f = allocate(storage, in.width, in.height);
  const Lumora::frame_params_t planes{
      {static_cast<uint32_t>(in.width), static_cast<uint32_t>(in.height)}, f.stride, f.lines,
      Lumora::LUMORA_FORMAT_RGB8_PLANAR};
  // in.stride counts pixels while the converter takes bytes, hence the factor 3: a stride of 920
  // pixels is 2760 bytes.
  Lumora::rgb_packed_to_rgb_planar(in.width, in.height, static_cast<int>(3 * in.stride),
                                   static_cast<int>(f.stride), in.pixels,
                                   Lumora::RgbPlanarPtrs(f.planes, planes));
  return f;
}

planar_frame planar_copy(const image& in, plane_set& storage) {
  // Image rows are packed without padding, so the stride in pixels is simply the width.
  if (in.channels == 3)
    return planar_copy(packed_frame{in.pixels.data(), in.width, in.height,
                                    static_cast<uint32_t>(in.width)},
                       storage);
  const planar_frame f = allocate(storage, in.width, in.height);
  // Grey: the one plane in all three.
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < in.height; ++r)
      std::memcpy(f.plane(k) + static_cast<size_t>(r) * f.stride,
                  in.pixels.data() + static_cast<size_t>(r) * in.width, static_cast<size_t>(in.width));
  return f;
}

namespace {

// One plane of a w x h frame at `from` (stride in_stride) scaled as the plan
// says into `to`; a query when `from` is null.
int scale_for_plan(const input_plan& plan, int w, int h, const uint8_t* from,
                   unsigned int in_stride, uint8_t* to, void* mem, unsigned int mem_len) {
  // The same rounding as in allocate, so the stride given to the scaler matches the frame that
  // allocate_processor_input makes for plan.width.
  const uint32_t to_stride = round128(plan.width);
  const int options = Lumora::scaler_edge_options(plan.edge);
  if (plan.mode == Lumora::scale_mode::stretch)
    return zebScalerDirect(w, h, from, in_stride, plan.width, plan.height, to, to_stride, nullptr,
                           options, mem, mem_len);
  return Lumora::scale_plane_mode(w, h, from, in_stride, plan.width, plan.height, to, to_stride,
                                  plan.mode, plan.pad, options, mem, mem_len);
}

}  // namespace

bool plan_processor_input(int in_w, int in_h, int scaled_w, int scaled_h, Lumora::scale_mode mode,
                          Lumora::pad_mode pad, Lumora::scaler_edge edge, input_plan& plan,
                          std::string& error) {
  const bool stretch = mode == Lumora::scale_mode::stretch;
  int mid_w = scaled_w;
  int mid_h = scaled_h;
  // False means the stretch needs no pass ahead of the processor. The plan then keeps the input's
  // own size, and its zero work tells make_processor_input to use the input as it is.
  if (stretch && !zebScalerStagedSize(in_w, in_h, scaled_w, scaled_h, nullptr, &mid_w, &mid_h)) {
    plan = {in_w, in_h, 0, mode, pad, edge};
    return true;
  }
  // A stretch runs pass 1 before the processor (to the intermediate size), a mode all of it.
  plan = {mid_w, mid_h, 0, mode, pad, edge};
  // A query: with null pointers the call returns the scratch bytes needed, or a negative status
  // when the sizes are refused.
  const int r = scale_for_plan(plan, in_w, in_h, nullptr, 0, nullptr, nullptr, 0);
  if (r >= 0) {
    plan.work = static_cast<unsigned int>(r);
    return true;
  }
  error = std::string("cannot ") + mode_name(mode) + " " + size_text(in_w, in_h) + " into " +
          size_text(scaled_w, scaled_h) + ": " + failure_text(mode, r);
  return false;
}

bool make_processor_input(const planar_frame& in, int scaled_w, int scaled_h,
                          Lumora::scale_mode mode, Lumora::pad_mode pad, Lumora::scaler_edge edge,
                          processor_input& out, std::string& error) {
  input_plan plan;
  if (!plan_processor_input(in.width, in.height, scaled_w, scaled_h, mode, pad, edge, plan, error))
    return false;
  // out.frame borrows the caller's planes here and out.scaled stays unused, so the input must live
  // as long as out.
  if (plan.work == 0) {
    out.frame = in;
    return true;
  }
  // One scratch buffer serves the three planes because they are scaled one after another. The loop
  // ends at the first failure and keeps its status for the message.
  plane_set work(static_cast<int>(plan.work), 1, 1);
  allocate_processor_input(out, plan.width, plan.height);
  int r = res_OK;
  for (int k = 0; k < 3 && r == res_OK; ++k)
    r = scale_for_plan(plan, in.width, in.height, in.plane(k), in.stride, out.frame.plane(k),
                       work.plane(0), plan.work);
  if (r == res_OK) return true;
  error = std::string("cannot ") + mode_name(mode) + " " + size_text(in.width, in.height) +
          " into " + size_text(scaled_w, scaled_h) + ": " + failure_text(mode, r);
  return false;
}

bool make_packed_fit_input(const packed_frame& in, int scaled_w, int scaled_h, Lumora::pad_mode pad,
                           Lumora::scaler_edge edge, processor_input& out, std::string& error) {
  using namespace Lumora;
  scale_window c{};
  size_t scratch_size = 0;
  size_t alignment = 0;
  // The window has to be known first, as the scratch query uses its size; the || skips the query
  // when the window is refused. Both failures are reported as a bad scale parameter.
  if (scale_mode_window(in.width, in.height, scaled_w, scaled_h, scale_mode::fit, c) != res_OK ||
      rgb_packed_scaler_get_scratch_params(in.width, in.height, c.width, c.height, scratch_size,
                                           alignment, edge) != 0) {
    error = std::string("cannot fit ") + size_text(in.width, in.height) + " into " +
            size_text(scaled_w, scaled_h) + ": " +
            failure_text(scale_mode::fit, res_BADSCALEPARM);
    return false;
  }
  // Holds just the scaled picture, at the window's size. It is copied into the full output frame
  // afterwards, at the window's offset.
  plane_set content(c.width, c.height, 3);
  plane_set work(static_cast<int>(scratch_size), 1, 1);
  const frame_params_t in_params{{static_cast<uint32_t>(in.width), static_cast<uint32_t>(in.height)},
                                 in.stride, static_cast<uint32_t>(in.height), LUMORA_FORMAT_RGB888};
  const frame_params_t content_params{
      {static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height)},
      static_cast<uint32_t>(content.pitch()), static_cast<uint32_t>(c.height),
      LUMORA_FORMAT_RGB8_PLANAR};
  RgbPlanarPtrs content_ptrs(content.plane(0), content.plane(1), content.plane(2));
  const int r = rgb_packed_scaler(in_params, content_params, in.pixels, content_ptrs, work.plane(0),
                                  scratch_size, edge);
  if (r != 0) {
    error = std::string("cannot fit ") + size_text(in.width, in.height) + " into " +
            size_text(scaled_w, scaled_h) + ": the scaler failed (code " + std::to_string(r) + ")";
    return false;
  }
  allocate_processor_input(out, scaled_w, scaled_h);
  for (int k = 0; k < 3; ++k) {
    uint8_t* plane = out.frame.plane(k);
    for (int y = 0; y < c.height; ++y)
      std::memcpy(plane + static_cast<size_t>(c.y + y) * out.frame.stride + c.x, content.row(k, y),
                  static_cast<size_t>(c.width));
    // The copies above fill only the window, so the border around it is left to this call.
    pad_outside_window(plane, out.frame.stride, scaled_w, scaled_h, c, pad);
  }
  return true;
}

}  // namespace lumora_tool
