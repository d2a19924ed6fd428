/*
 * Asks the scalers, before a pixel is touched, whether a frame can reach the processor, and turns
 * their answers into an input_plan or a worded refusal. plan_rgb_input and plan_yuv_input fill in
 * the size the processor will receive and the work bytes needed before it; check_processor then
 * tests the step from that size to the final one. scale_for_plan serves both as the query and as
 * the real scaling, so the work bytes in a plan belong to the same call that later runs.
 */
#include "pipeline/input_plan.h"

#include "hscaler/zeb_scaler.h"
#include "pipeline/refusal_texts.h"
#include "post_proc/frame_scaler.h"
#include "post_proc/frame_transforms.h"
#include "post_proc/yuv420_frame.h"
#include "post_proc/yuv420_scale.h"
#include "status_text.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

const int YUV_SCALER_OPTIONS = opts_COMPLIANT | opts_EXTEND;

pipeline_result refusal(pipeline_status status, std::string reason) {
  pipeline_result r;
  r.status = status;
  r.reason = std::move(reason);
  return r;
}

void scaled_size(const pipeline_settings& s, int& w, int& h) {
  const Rotate dir = degrees_to_rotate_direction(s.rotate_degrees);
  // Scaling comes before rotation, so a 640x480 output turned by 90 degrees is first scaled to
  // 480x640; 0 and 180 keep the sides.
  const bool turned = dir == Rotate::CW_90 || dir == Rotate::CW_270;
  w = turned ? s.out_height : s.out_width;
  h = turned ? s.out_width : s.out_height;
}

namespace {

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

const char* mode_name(scale_mode mode) {
  switch (mode) {
    case scale_mode::fit: return "fit";
    case scale_mode::fill: return "fill";
    default: return "scale";
  }
}

// The scaler's query for in_w x in_h -> scaled_w x scaled_h of this layout,
// on frame records without planes.
int query_yuv_scale(yuv420_layout_t layout, int in_w, int in_h, int scaled_w, int scaled_h,
                    int bands) {
  yuv420_frame_t from{{static_cast<uint32_t>(in_w), static_cast<uint32_t>(in_h)}, layout, {}, {}};
  yuv420_frame_t to{
      {static_cast<uint32_t>(scaled_w), static_cast<uint32_t>(scaled_h)}, layout, {}, {}};
  // The plane pointers stay null, but the strides are those of aligned planes: the row bytes
  // rounded up to whole vectors.
  for (int k = 0; k < yuv420_plane_count(layout); ++k) {
    from.strides[k] =
        zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(yuv420_row_bytes(from, k)));
    to.strides[k] = zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(yuv420_row_bytes(to, k)));
  }
  // Without planes or work memory the call only answers: the work bytes, or a negative error.
  return yuv420_scale(from, to, YUV_SCALER_OPTIONS, nullptr, 0, nullptr, bands);
}

}  // namespace

std::string rgb_scale_failure(scale_mode mode, int in_w, int in_h, int scaled_w, int scaled_h,
                              int result) {
  // Only a bad scale parameter gets a text about sizes. A stretch can name the sizes at fault; fit
  // and fill scale a part whose size is not passed in, so their text lists the limits instead.
  const std::string why =
      result != res_BADSCALEPARM ? scaler_status_text(result)
      : mode == scale_mode::stretch
          ? plane_refusal_text(in_w, in_h, scaled_w, scaled_h)
          : "a side of the image, of the output or of the part the mode keeps is outside 4 to "
            "65535 samples, or a shrink exceeds 256x";
  return std::string("cannot ") + mode_name(mode) + " " + size_text(in_w, in_h) + " into " +
         size_text(scaled_w, scaled_h) + ": " + why;
}

std::string yuv_scale_failure(int in_w, int in_h, int scaled_w, int scaled_h, int result) {
  return "cannot scale the raw frame " + size_text(in_w, in_h) + " into " +
         size_text(scaled_w, scaled_h) + ": " +
         (result == res_BADSCALEPARM ? yuv420_refusal_text(in_w, in_h, scaled_w, scaled_h)
                                     : scaler_status_text(result));
}

int scale_for_plan(const input_plan& plan, int w, int h, const uint8_t* from,
                   unsigned int in_stride, uint8_t* to, void* mem, unsigned int mem_len) {
  // The caller's output plane must have rows this long: a plan width of 1000 writes rows 1024
  // bytes apart.
  const uint32_t to_stride = zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(plan.width));
  const int options = scaler_edge_options(plan.edge);
  if (plan.mode == scale_mode::stretch)
    return zebScalerDirect(w, h, from, in_stride, plan.width, plan.height, to, to_stride, nullptr,
                           options, mem, mem_len);
  return scale_plane_mode(w, h, from, in_stride, plan.width, plan.height, to, to_stride, plan.mode,
                          plan.pad, options, mem, mem_len);
}

pipeline_result plan_rgb_input(int in_w, int in_h, int scaled_w, int scaled_h, scale_mode mode,
                               pad_mode pad, scaler_edge edge, input_plan& plan) {
  const bool stretch = mode == scale_mode::stretch;
  int mid_w = scaled_w;
  int mid_h = scaled_h;
  // When no staging is called for, the input goes in at its own size with 0 work bytes. Whether
  // the processor's scaler can take that size is left to check_processor.
  if (stretch && !zebScalerStagedSize(in_w, in_h, scaled_w, scaled_h, nullptr, &mid_w, &mid_h)) {
    plan = {in_w, in_h, 0, mode, pad, edge};
    return accepted();
  }
  // A stretch runs pass 1 before the processor (to the intermediate size), a mode all of it.
  plan = {mid_w, mid_h, 0, mode, pad, edge};
  // A query, as the source is null. Negative results are errors, so 0 or more is the byte count to
  // keep.
  const int r = scale_for_plan(plan, in_w, in_h, nullptr, 0, nullptr, nullptr, 0);
  if (r >= 0) {
    plan.work = static_cast<unsigned int>(r);
    return accepted();
  }
  return refusal(pipeline_status::refused,
                 rgb_scale_failure(mode, in_w, in_h, scaled_w, scaled_h, r));
}

pipeline_result plan_yuv_input(yuv420_layout_t layout, int in_w, int in_h, int scaled_w,
                               int scaled_h, input_plan& plan, int bands) {
  const int r = query_yuv_scale(layout, in_w, in_h, scaled_w, scaled_h, bands);
  if (r < 0)
    return refusal(pipeline_status::refused, yuv_scale_failure(in_w, in_h, scaled_w, scaled_h, r));
  // The fields left out take their defaults, so a YUV plan reads as a plain stretch.
  plan = {scaled_w, scaled_h, static_cast<unsigned int>(r)};
  return accepted();
}

scale_window yuv_content(int in_w, int in_h, int scaled_w, int scaled_h, scale_mode mode) {
  scale_window content{0, 0, in_w, in_h};
  // The window is set back to the whole frame after a failure, whatever the call left in it, so
  // the later RGB plan meets the full size and reports the reason.
  if (mode == scale_mode::fit &&
      scale_mode_window(in_w, in_h, scaled_w, scaled_h, mode, content) != res_OK)
    content = {0, 0, in_w, in_h};
  return content;
}

pipeline_result check_processor(int plan_w, int plan_h, uint32_t plan_stride, int in_w, int in_h,
                                const pipeline_settings& s) {
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  size_t scratch = 0;
  size_t scratch_align = 0;
  // Composed only for a refusal: an accepted check allocates nothing.
  const auto sizes = [&] {
    return size_text(in_w, in_h) + " into " + size_text(scaled_w, scaled_h);
  };
  // The scratch values are not used here; the call is made for its verdict on the sizes and the
  // edge.
  if (frame_scaler_get_scratch_params(
          plan_w, plan_h, scaled_w, scaled_h, static_cast<int>(plan_stride),
          static_cast<int>(zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(scaled_w))),
          scratch, scratch_align, s.edge) != 0)
    return refusal(pipeline_status::refused,
                   "the scaler cannot turn " + sizes() + ": " +
                       plane_refusal_text(plan_w, plan_h, scaled_w, scaled_h));
  // Worked out in 64 bits, since sides of 65535 round up to 65536 and give 12884901888 bytes,
  // which 32 bits cannot hold.
  const uint64_t frame_bytes =
      3 * uint64_t{zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(s.out_width))} *
      zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(s.out_height));
  // The 128 extra bytes count towards the limit. A square output passes up to a side of 37760;
  // 37761 rounds up to 37888 and is refused.
  if (frame_bytes + 128 > UINT32_MAX)
    return refusal(pipeline_status::too_large,
                   "cannot turn " + sizes() + ": the processor's frame buffers (3 x " +
                       std::to_string(s.out_width) + " x " + std::to_string(s.out_height) +
                       " bytes, rounded to whole vectors) must stay below 4 GiB");
  return accepted();
}

}  // namespace Lumora
