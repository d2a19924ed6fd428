/*
 * Produces the planar RGB frame for the next stage from planar RGB, packed RGB888 rows or a 4:2:0
 * frame. Each route fixes its sizes first, then obtains its buffers, then scales, and hands a
 * failure back as a pipeline_result instead of going on. Intermediate and finished planes live in
 * the caller's work buffers, so a frame handed back is a view that the next use of the same buffer
 * overwrites. The 4:2:0 route converts into b.content and, except for stretch, passes that frame
 * to prepare_planes, which writes to b.prescaled.
 */
#include "pipeline/prepare_input.h"

#include <algorithm>
#include <cstring>

#include "hscaler/zeb_scaler.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/yuv420_frame.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_to_rgb.h"
#include "status_text.h"
#include "utils/threading/row_bands.h"

namespace Lumora {

pipeline_result no_work_memory() {
  return refusal(pipeline_status::no_memory, "work memory could not be obtained");
}

frame_params_t planar_params(const planar_frame& f) {
  return {{static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height)},
          f.stride,
          f.lines,
          LUMORA_FORMAT_RGB8_PLANAR};
}

// Rows are copied one at a time because the content and out have strides of their own. With c.y =
// 4, content row 0 lands on row 4 of each output plane, starting at column c.x.
void place_content(const planar_frame& content, int planes, const scale_window& c,
                   const planar_frame& out, pad_mode pad) {
  for (int k = 0; k < 3; ++k) {
    const uint8_t* from = content.plane(k < planes ? k : 0);
    uint8_t* plane = out.plane(k);
    for (int y = 0; y < c.height; ++y)
      std::memcpy(plane + static_cast<size_t>(c.y + y) * out.stride + c.x,
                  from + static_cast<size_t>(y) * content.stride, static_cast<size_t>(c.width));
    pad_outside_window(plane, out.stride, out.width, out.height, c, pad);
  }
}

pipeline_result prepare_planes(const planar_frame& in, int scaled_w, int scaled_h,
                               const pipeline_settings& s, work_buffer& work, work_buffer& to,
                               planar_frame& out) {
  input_plan plan;
  pipeline_result r =
      plan_rgb_input(in.width, in.height, scaled_w, scaled_h, s.mode, s.pad, s.edge, plan);
  if (!r.ok()) return r;
  // Zero work bytes mean that the plan has no scaling step. out then shares the memory of in, so
  // the planes behind in must live as long as out is used.
  if (plan.work == 0) {
    out = in;
    return r;
  }
  // out now lies in `to`, so in must not be held by that same buffer: it is still read below.
  out = planes_in(to, plan.width, plan.height);
  if (out.planes == nullptr || !fit_buffer(work, plan.work)) return no_work_memory();
  int res = res_OK;
  // The planes are scaled one after the other, so one work buffer serves the three. The loop stops
  // at the first failure and leaves that plane's code in res for the message.
  for (int k = 0; k < 3 && res == res_OK; ++k)
    res = scale_for_plan(plan, in.width, in.height, in.plane(k), in.stride, out.plane(k),
                         work.get(), plan.work);
  if (res == res_OK) return r;
  return refusal(pipeline_status::failed,
                 rgb_scale_failure(s.mode, in.width, in.height, scaled_w, scaled_h, res));
}

pipeline_result prepare_packed_fit(const uint8_t* pixels, int width, int height, uint32_t stride,
                                   int scaled_w, int scaled_h, const pipeline_settings& s,
                                   prepare_buffers& b, planar_frame& out) {
  const frame_params_t in_params{{static_cast<uint32_t>(width), static_cast<uint32_t>(height)},
                                 stride,
                                 static_cast<uint32_t>(height),
                                 LUMORA_FORMAT_RGB888};
  scale_window c{};
  const bool placed =
      scale_mode_window(width, height, scaled_w, scaled_h, scale_mode::fit, c) == res_OK;
  // The scaling is chosen from sizes and formats alone here; the real stride and lines follow from
  // planar_params(content) once the planes exist.
  const frame_params_t sized{{static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height)},
                             0,
                             0,
                             LUMORA_FORMAT_RGB8_PLANAR};
  const frame_scaling_t scaling = frame_scaling(in_params, sized, s.edge, b.bands);
  // A scaling kept from an earlier frame skips plan, the sizing of fit_work and build. Its
  // programs live in fit_work, so that buffer must stay untouched while they are in use.
  const bool kept = placed && b.fit_scaler.serves(scaling);
  size_t scratch_size = 0;
  if (!placed || (!kept && !b.fit_scaler.plan(scaling, scratch_size)))
    return refusal(
        pipeline_status::refused,
        rgb_scale_failure(scale_mode::fit, width, height, scaled_w, scaled_h, res_BADSCALEPARM));
  const planar_frame content = planes_in(b.content, c.width, c.height);
  out = planes_in(b.prescaled, scaled_w, scaled_h);
  if (content.planes == nullptr || out.planes == nullptr ||
      (!kept && !fit_buffer(b.fit_work, scratch_size)))
    return no_work_memory();
  RgbPlanarPtrs content_ptrs(content.plane(0), content.plane(1), content.plane(2));
  // The scaler only reads the rows.
  int r = kept || b.fit_scaler.build(b.fit_work.get()) ? 0 : 1;
  // r is already 1 when a needed build failed, as `kept || build(...)` is evaluated before the ?:
  // picks its value; the scaler is then not run.
  if (r == 0)
    r = b.fit_scaler.scale(in_params, planar_params(content), const_cast<uint8_t*>(pixels),
                           content_ptrs, b.band_pool);
  if (r != 0)
    return refusal(pipeline_status::failed,
                   "cannot fit " + std::to_string(width) + "x" + std::to_string(height) + " into " +
                       std::to_string(scaled_w) + "x" + std::to_string(scaled_h) + ": " +
                       frame_status_text(frame_stage_t::scale_packed, r));
  place_content(content, 3, c, out, s.pad);
  return accepted();
}

int convert_in_bands(const yuv420_frame_t& yuv, const planar_frame& out, yuv_matrix_t matrix,
                     yuv_range_t range, ThreadPool* pool, int bands) {
  const int h = static_cast<int>(yuv.res.height);
  auto band = [&](int, int first, int last) {
    // Each band works on its own copy of the frame description, so bands on different threads do
    // not move each other's plane pointers.
    yuv420_frame_t rows = yuv;
    rows.res.height = static_cast<uint32_t>(last - first);
    // Chroma has one row for two luma rows: a band starting at row 540 moves Y by 540 strides and
    // chroma by 270.
    for (int k = 0; k < yuv420_plane_count(yuv.layout); ++k)
      rows.planes[k] += static_cast<size_t>(k == 0 ? first : first / 2) * yuv.strides[k];
    // Just the visible height shrinks to the band. Stride and lines stay those of the whole frame,
    // because the three output planes are still that far apart.
    frame_params_t p = planar_params(out);
    p.res.height = rows.res.height;
    return yuv420_to_rgb_planar(rows, p, out.planes + static_cast<size_t>(first) * out.stride,
                                matrix, range);
  };
  // Dividing by 8 caps the band count on low frames: 20 rows with 4 bands asked for run in 2, and
  // 6 rows give 0, which is raised to 1. The final 2 keeps band starts on even rows.
  return run_row_bands(pool, {h, std::max(1, std::min(bands, h / 8)), 2}, band);
}

namespace {

// The frame scaled in YUV to w x h and converted into the content planes.
pipeline_result convert_yuv(const yuv420_frame_t& in, yuv_matrix_t matrix, yuv_range_t range, int w,
                            int h, prepare_buffers& b, planar_frame& out) {
  const int in_w = static_cast<int>(in.res.width);
  const int in_h = static_cast<int>(in.res.height);
  input_plan plan;
  pipeline_result r = plan_yuv_input(in.layout, in_w, in_h, w, h, plan, b.bands);
  if (!r.ok()) return r;
  const yuv420_frame_t scaled = yuv_planes_in(b.yuv_scaled, in.layout, w, h);
  out = planes_in(b.content, w, h);
  // The buffers are checked together before any scaling, so a shortage of memory is reported
  // without a half-made frame.
  if (scaled.planes[0] == nullptr || out.planes == nullptr || !fit_buffer(b.work, plan.work))
    return no_work_memory();
  const int res =
      yuv420_scale(in, scaled, YUV_SCALER_OPTIONS, b.work.get(), plan.work, b.band_pool, b.bands);
  if (res != res_OK)
    return refusal(pipeline_status::failed, yuv_scale_failure(in_w, in_h, w, h, res));
  const int c = convert_in_bands(scaled, out, matrix, range, b.band_pool, b.bands);
  if (c != 0)
    return refusal(pipeline_status::failed,
                   std::string("cannot convert the raw frame: ") +
                       plane_status_text(plane_op::yuv420_to_rgb_planar, c));
  return r;
}

}  // namespace

pipeline_result prepare_yuv(const yuv420_frame_t& in, yuv_matrix_t matrix, yuv_range_t range,
                            int scaled_w, int scaled_h, const pipeline_settings& s,
                            prepare_buffers& b, planar_frame& out) {
  // Stretch has no crop or padding, so the converted frame already has the final size and stays in
  // b.content.
  if (s.mode == scale_mode::stretch)
    return convert_yuv(in, matrix, range, scaled_w, scaled_h, b, out);
  const scale_window content = yuv_content(
      static_cast<int>(in.res.width), static_cast<int>(in.res.height), scaled_w, scaled_h, s.mode);
  planar_frame rgb;
  const pipeline_result r = convert_yuv(in, matrix, range, content.width, content.height, b, rgb);
  if (!r.ok()) return r;
  // b.work is free again once the conversion is done, so it is reused here. If no further step is
  // needed, out is rgb itself in b.content, not b.prescaled.
  return prepare_planes(rgb, scaled_w, scaled_h, s, b.work, b.prescaled, out);
}

}  // namespace Lumora
