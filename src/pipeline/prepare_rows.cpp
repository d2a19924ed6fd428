/*
 * Scales frames that are read through band sources and leaves them as planar RGB in the caller's
 * work buffers. RGB and grey take a single scaling from a source window, followed by placement for
 * fit or by copying the grey plane; YUV scales luma and chroma separately, converts them, and goes
 * through prepare_planes unless the mode is stretch. The planning entries query the scaler for one
 * band and write no pixels. The preparing entries query again for the bands they will run in, size
 * the buffers from the answer, and then scale with the same sizes, options and bands, which must
 * agree for the work memory to suffice.
 */
#include "pipeline/prepare_rows.h"

#include <algorithm>
#include <cstring>

#include "hscaler/zeb_scaler.h"
#include "pipeline/format_rows.h"
#include "post_proc/yuv420_frame.h"
#include "post_proc/yuv_rows_to_rgb.h"
#include "status_text.h"
#include "utils/threading/row_bands.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

namespace {

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The bands a scaling runs in: pool null runs them all on the calling thread.
struct scale_bands {
  ThreadPool* pool = nullptr;
  int count = 1;
};

scale_bands bands_of(const prepare_buffers& b) { return {b.band_pool, b.bands}; }

// One banded scaling of `rows` (in_w x in_h samples) to out_w x out_h, its
// output rows split into `bands` (each band its own job, with the bytes of
// one); a query of the work bytes when out is null.
int scale_source(const zeb_scaler::band_source& rows, int in_w, int in_h, int out_w, int out_h,
                 uint8_t* const* out, uint32_t out_stride, int options, work_buffer* work,
                 scale_bands bands = {}) {
  // Without a work buffer the driver gets null memory and length 0, as a query needs. Otherwise it
  // gets the buffer's whole size, which can exceed what this one scaling asked for.
  void* const mem = work != nullptr ? work->get() : nullptr;
  const auto len = work != nullptr ? static_cast<unsigned int>(work->size()) : 0u;
  // A single band takes the serial driver, so the pool is not touched.
  if (bands.count == 1)
    return zebScalerBanded(in_w, in_h, rows, out_w, out_h, out, out_stride, nullptr, options, mem,
                           len);
  return zebScalerBandedParallel(in_w, in_h, rows, out_w, out_h, out, out_stride, nullptr, options,
                                 mem, len, bands.pool, bands.count);
}

int scale_rows(const view_rows& rows, int in_w, int in_h, int out_w, int out_h, uint8_t* const* out,
               uint32_t out_stride, int options, work_buffer* work, scale_bands bands = {}) {
  return scale_source(rows.source(), in_w, in_h, out_w, out_h, out, out_stride, options, work,
                      bands);
}

// RGB and grey: the window read and the window of the pre-rotation frame
// it is scaled into.
struct rgb_windows {
  scale_window from;
  scale_window to;
};

pipeline_result rgb_windows_of(const rgb_row_source& in, int sw, int sh, const pipeline_settings& s,
                               rgb_windows& w) {
  // Starts as stretch needs it: the whole source into the whole output. Fill then replaces `from`,
  // since its window is a crop of the source, and fit replaces `to`, since its window is a place
  // in the output.
  w = {{0, 0, in.width(), in.height()}, {0, 0, sw, sh}};
  int r = res_OK;
  if (s.mode == scale_mode::fill)
    r = scale_mode_window(in.width(), in.height(), sw, sh, s.mode, w.from);
  else if (s.mode == scale_mode::fit)
    r = scale_mode_window(in.width(), in.height(), sw, sh, s.mode, w.to);
  if (r == res_OK) return accepted();
  return refusal(pipeline_status::refused,
                 rgb_scale_failure(s.mode, in.width(), in.height(), sw, sh, res_BADSCALEPARM));
}

// Returns the work bytes, or a negative code when the scaler refuses. It calls in.window, so a
// source obtained earlier from the same object is no longer valid afterwards.
int query_rgb(rgb_row_source& in, const rgb_windows& w, const pipeline_settings& s,
              scale_bands bands) {
  return scale_source(in.window(w.from), w.from.width, w.from.height, w.to.width, w.to.height,
                      nullptr, 0, scaler_edge_options(s.edge), nullptr, bands);
}

// The RGB or grey planes a view's rows make.
class view_rgb_rows final : public rgb_row_source {
 public:
  view_rgb_rows(const frame_view& in, const format_descriptor& d) : m_in(in), m_d(d) {}
  int width() const override { return m_in.width; }
  int height() const override { return m_in.height; }
  int planes() const override { return m_d.luma_reads; }
  zeb_scaler::band_source window(const scale_window& from) override {
    // Kept in a member instead of a local so that the source handed back outlives this call; the
    // next call overwrites it.
    m_rows = rows_of(m_in, m_d, 0, m_d.luma_reads, from.width, from.x, from.y);
    return m_rows.source();
  }

 private:
  // Both are references: the view and its descriptor must outlive this object.
  const frame_view& m_in;
  const format_descriptor& m_d;
  view_rows m_rows{};
};

// YUV: the size the frame is scaled to in YUV, and each part's sizes.
struct yuv_part {
  // first_read numbers the part's first plane in the view's reads and also in the scaled output: 0
  // for Y, 1 for chroma. prepare_yuv_rows relies on the two being the same.
  int first_read, reads;
  int in_w, in_h, out_w, out_h;  // in samples (bytes of pairs for U, V pairs)
  int options;
};

// Stretch fills the target exactly. The other modes scale to the content size, and prepare_planes
// does the rest after the conversion.
void content_size(const frame_view& in, int sw, int sh, scale_mode mode, int& cw, int& ch) {
  if (mode == scale_mode::stretch) {
    cw = sw;
    ch = sh;
    return;
  }
  const scale_window c = yuv_content(in.width, in.height, sw, sh, mode);
  cw = c.width;
  ch = c.height;
}

// Counts bytes along a chroma row. For a width of 640, 4:4:4 gives 640, separate half-width planes
// give 320 each, and one plane of U, V pairs gives 2 * 320 = 640.
int chroma_samples(const format_descriptor& d, int w) {
  if (d.chroma == chroma_kind::c444) return w;
  const int half = static_cast<int>(yuv420_chroma_width(static_cast<uint32_t>(w)));
  return d.chroma_reads == 1 ? 2 * half : half;
}

// Halves the rows for 4:2:0 alone: 480 luma rows have 240 chroma rows there, but 480 in 4:2:2 and
// 4:4:4.
int chroma_rows(const format_descriptor& d, int h) {
  return d.chroma == chroma_kind::c420 ? static_cast<int>(yuv420_chroma_height(h)) : h;
}

// Example: 4:2:0 pairs of 640x480 scaled to 320x240 give a luma part of 640x480 to 320x240 and a
// chroma part of 640x240 to 320x120 in bytes, the latter with both chroma flags set.
void yuv_parts(const frame_view& in, const format_descriptor& d, int cw, int ch, yuv_part (&p)[2]) {
  int chroma = YUV_SCALER_OPTIONS;
  if (d.chroma != chroma_kind::c444) chroma |= opts_420CHROMA;
  if (d.chroma_reads == 1) chroma |= opts_XINTERLEAVE2;
  p[0] = {0, 1, in.width, in.height, cw, ch, YUV_SCALER_OPTIONS};
  p[1] = {1,
          d.chroma_reads,
          chroma_samples(d, in.width),
          chroma_rows(d, in.height),
          chroma_samples(d, cw),
          chroma_rows(d, ch),
          chroma};
}

// Both ends are included: 7 and 65535 pass, 6 and 65536 do not. plan_yuv applies this to the luma
// sizes before any query; chroma sizes are left to the scaler's own answer.
bool side_scalable(int v) { return v >= 7 && v <= 65535; }

// Both parts' work bytes (one buffer serves them in turn), or a refusal.
pipeline_result plan_yuv(const frame_view& in, const format_descriptor& d, int cw, int ch,
                         scale_bands bands, unsigned int& work) {
  if (!side_scalable(in.width) || !side_scalable(in.height) || !side_scalable(cw) ||
      !side_scalable(ch))
    return refusal(pipeline_status::refused,
                   yuv_scale_failure(in.width, in.height, cw, ch, res_BADSCALEPARM));
  yuv_part parts[2];
  yuv_parts(in, d, cw, ch, parts);
  work = 0;
  for (const yuv_part& p : parts) {
    const view_rows rows = rows_of(in, d, p.first_read, p.reads, p.in_w);
    const int r =
        scale_rows(rows, p.in_w, p.in_h, p.out_w, p.out_h, nullptr, 0, p.options, nullptr, bands);
    if (r < 0)
      return refusal(pipeline_status::refused, yuv_scale_failure(in.width, in.height, cw, ch, r));
    // The larger need is enough, not the sum, because the parts are scaled in turn and the first
    // is finished with the memory before the second starts.
    work = std::max(work, static_cast<unsigned int>(r));
  }
  return accepted();
}

// The scaled Y, U and V of cw x ch in `b`: Y, then the chroma planes (or
// the one plane of pairs), each row rounded up to 128 bytes.
struct yuv_scaled {
  uint8_t* planes[3] = {};
  uint32_t strides[3] = {};
};

yuv_scaled yuv_planes(const format_descriptor& d, int cw, int ch, work_buffer& b) {
  yuv_scaled f;
  const int samples[3] = {cw, chroma_samples(d, cw), chroma_samples(d, cw)};
  const int rows[3] = {ch, chroma_rows(d, ch), chroma_rows(d, ch)};
  const int planes = 1 + d.chroma_reads;
  size_t offsets[3] = {};
  size_t total = 0;
  // Example: 4:2:0 pairs at 640x480 have two planes with a stride of 640. Y starts at 0, the pairs
  // at 640 * 480 = 307200, and the total is 307200 + 640 * 240 = 460800 bytes.
  for (int k = 0; k < planes; ++k) {
    f.strides[k] = zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(samples[k]));
    offsets[k] = total;
    total += size_t{f.strides[k]} * rows[k];
  }
  // Pointers are taken after the buffer has its size, since sizing it can change its address. On
  // failure the planes stay null although the strides are set, so callers must test planes[0].
  if (!fit_buffer(b, total)) return f;
  for (int k = 0; k < planes; ++k) f.planes[k] = b.get() + offsets[k];
  return f;
}

// 4:2:2 and 4:4:4 rows converted in bands of at least the four rows the
// conversion takes.
int convert_rows_in_bands(const yuv_rows_t& rows, const planar_frame& out, yuv_matrix_t matrix,
                          yuv_range_t range, scale_bands bands) {
  auto band = [&](int, int first, int last) {
    yuv_rows_t part = rows;
    part.height = last - first;
    // The planes move by the same number of rows, as 4:2:2 and 4:4:4 have a chroma row for each
    // luma row; convert_in_bands has to halve it instead.
    for (int k = 0; k < 3; ++k) part.planes[k] += static_cast<size_t>(first) * rows.strides[k];
    // The height is the band's, while stride and lines stay the frame's, so the conversion still
    // finds the G and B planes at their full distance.
    frame_params_t p = planar_params(out);
    p.res.height = static_cast<uint32_t>(part.height);
    return yuv_rows_to_rgb_planar(part, p, out.planes + static_cast<size_t>(first) * out.stride,
                                  matrix, range);
  };
  // 30 rows with 8 bands asked for give 30 / 8 = 3 bands, and fewer than 8 rows give one. The last
  // value is 1 because a band may start on an odd row here.
  return run_row_bands(bands.pool,
                       {rows.height, std::max(1, std::min(bands.count, rows.height / 8)), 1}, band);
}

// Only 4:2:0 has the two layouts, chosen by whether chroma came as one plane of pairs or as two
// planes; for pairs the third plane is null. The matrix and range come from the view, as scaling
// leaves them unchanged. Returns 0 or the conversion's code.
int convert(const format_descriptor& d, const yuv_scaled& y, int cw, int ch, const frame_view& in,
            const planar_frame& out, scale_bands bands) {
  if (d.chroma == chroma_kind::c420) {
    const yuv420_frame_t f{{static_cast<uint32_t>(cw), static_cast<uint32_t>(ch)},
                           d.chroma_reads == 1 ? LUMORA_YUV420_NV12 : LUMORA_YUV420_I420,
                           {y.planes[0], y.planes[1], y.planes[2]},
                           {y.strides[0], y.strides[1], y.strides[2]}};
    return convert_in_bands(f, out, in.matrix, in.range, bands.pool, bands.count);
  }
  const yuv_rows_t rows{{y.planes[0], y.planes[1], y.planes[2]},
                        {y.strides[0], y.strides[1], y.strides[2]},
                        cw,
                        ch,
                        d.chroma == chroma_kind::c444};
  return convert_rows_in_bands(rows, out, in.matrix, in.range, bands);
}

pipeline_result prepare_yuv_rows(const frame_view& in, const format_descriptor& d,
                                 const pipeline_settings& s, prepare_buffers& b,
                                 planar_frame& out) {
  int sw = 0;
  int sh = 0;
  scaled_size(s, sw, sh);
  int cw = 0;
  int ch = 0;
  content_size(in, sw, sh, s.mode, cw, ch);
  unsigned int work = 0;
  // Plans for the bands in use here, since a planning call made earlier with one band does not
  // give the work bytes for several.
  pipeline_result r = plan_yuv(in, d, cw, ch, bands_of(b), work);
  if (!r.ok()) return r;
  const yuv_scaled y = yuv_planes(d, cw, ch, b.yuv_scaled);
  const planar_frame rgb = planes_in(b.content, cw, ch);
  if (y.planes[0] == nullptr || rgb.planes == nullptr || !fit_buffer(b.work, work))
    return no_work_memory();
  yuv_part parts[2];
  yuv_parts(in, d, cw, ch, parts);
  for (const yuv_part& p : parts) {
    const view_rows rows = rows_of(in, d, p.first_read, p.reads, p.in_w);
    // Luma writes plane 0 and chroma starts at plane 1. One stride is enough for two chroma planes
    // because yuv_planes gives them the same row size.
    const int res = scale_rows(rows, p.in_w, p.in_h, p.out_w, p.out_h, y.planes + p.first_read,
                               y.strides[p.first_read], p.options, &b.work, bands_of(b));
    if (res != res_OK)
      return refusal(pipeline_status::failed, yuv_scale_failure(in.width, in.height, cw, ch, res));
  }
  const int c = convert(d, y, cw, ch, in, rgb, bands_of(b));
  if (c != 0)
    return refusal(pipeline_status::failed, std::string("cannot convert the ") + d.name +
                                                " frame " + size_text(in.width, in.height) +
                                                " (step code " + std::to_string(c) + ")");
  // Under stretch cw x ch equals sw x sh, so the converted frame is the result and stays in
  // b.content.
  if (s.mode == scale_mode::stretch) {
    out = rgb;
    return r;
  }
  // The source is in b.content and the destination is b.prescaled, so the two do not overlap.
  // b.work is free by now and may be sized again for the RGB step.
  return prepare_planes(rgb, sw, sh, s, b.work, b.prescaled, out);
}

}  // namespace

namespace {

// An RGB route's pre-rotation size, windows and the scaler's work bytes.
struct rgb_route {
  int sw = 0;
  int sh = 0;
  rgb_windows w;
  // Work bytes for the bands that were planned, or a negative scaler code, which plan_route turns
  // into a refusal before anyone sizes a buffer with it.
  int need = 0;
};

pipeline_result plan_route(rgb_row_source& in, const pipeline_settings& s, scale_bands bands,
                           rgb_route& p) {
  scaled_size(s, p.sw, p.sh);
  pipeline_result r = rgb_windows_of(in, p.sw, p.sh, s, p.w);
  if (!r.ok()) return r;
  p.need = query_rgb(in, p.w, s, bands);
  if (p.need < 0)
    return refusal(pipeline_status::refused,
                   rgb_scale_failure(s.mode, in.width(), in.height(), p.sw, p.sh, p.need));
  return accepted();
}

}  // namespace

// The empty bands value means one band and no pool. The route itself is dropped; what counts is
// whether it was accepted.
pipeline_result plan_rgb_source(rgb_row_source& in, const pipeline_settings& s) {
  rgb_route p;
  return plan_route(in, s, {}, p);
}

pipeline_result prepare_rgb_source(rgb_row_source& in, const pipeline_settings& s,
                                   prepare_buffers& b, planar_frame& out) {
  rgb_route p;
  pipeline_result r = plan_route(in, s, bands_of(b), p);
  if (!r.ok()) return r;
  const int sw = p.sw;
  const int sh = p.sh;
  const rgb_windows& w = p.w;
  out = planes_in(b.prescaled, sw, sh);
  const bool placed = s.mode == scale_mode::fit;
  // Fit needs a second buffer because its content is smaller than or equal to the output and is
  // copied into place later; the other modes scale straight into out.
  const planar_frame scaled = placed ? planes_in(b.content, w.to.width, w.to.height) : out;
  if (out.planes == nullptr || scaled.planes == nullptr ||
      !fit_buffer(b.work, static_cast<size_t>(p.need)))
    return no_work_memory();
  uint8_t* const planes[3] = {scaled.plane(0), scaled.plane(1), scaled.plane(2)};
  // The window is requested again because the earlier source belonged to the query. Window,
  // options and bands match that query, so p.need bytes are enough.
  const int res =
      scale_source(in.window(w.from), w.from.width, w.from.height, w.to.width, w.to.height, planes,
                   scaled.stride, scaler_edge_options(s.edge), &b.work, bands_of(b));
  if (res != res_OK)
    return refusal(pipeline_status::failed,
                   rgb_scale_failure(s.mode, in.width(), in.height(), sw, sh, res));
  if (placed) {
    place_content(scaled, in.planes(), w.to, out, s.pad);
  } else {
    // Does nothing for a source of three planes. Grey starts at k = 1 and copies plane 0 into
    // planes 1 and 2, whole strides included, so the rows keep the same layout.
    for (int k = in.planes(); k < 3; ++k)
      std::memcpy(out.plane(k), out.plane(0), size_t{out.stride} * out.lines);
  }
  return accepted();
}

pipeline_result plan_rows_route(const frame_view& in, const format_descriptor& d,
                                const pipeline_settings& s, int& plan_w, int& plan_h) {
  int sw = 0;
  int sh = 0;
  scaled_size(s, sw, sh);
  // Set before any return, as this is already the answer for RGB, grey and stretch; the YUV path
  // below replaces it for fit and fill.
  plan_w = sw;
  plan_h = sh;
  if (d.chroma == chroma_kind::none) {
    view_rgb_rows rows(in, d);
    return plan_rgb_source(rows, s);
  }
  int cw = 0;
  int ch = 0;
  content_size(in, sw, sh, s.mode, cw, ch);
  unsigned int work = 0;
  pipeline_result r = plan_yuv(in, d, cw, ch, {}, work);
  if (!r.ok() || s.mode == scale_mode::stretch) return r;
  input_plan plan;
  // Plans the step prepare_planes will take from the converted cw x ch frame, with the same
  // arguments, so the size reported here matches the frame it makes.
  r = plan_rgb_input(cw, ch, sw, sh, s.mode, s.pad, s.edge, plan);
  plan_w = plan.width;
  plan_h = plan.height;
  return r;
}

pipeline_result prepare_rows(const frame_view& in, const format_descriptor& d,
                             const pipeline_settings& s, prepare_buffers& b, planar_frame& out) {
  // Formats without chroma are the RGB and grey ones. Their source object refers to in and d and
  // lives just for this call, while the planes it fills remain in b.
  if (d.chroma != chroma_kind::none) return prepare_yuv_rows(in, d, s, b, out);
  view_rgb_rows rows(in, d);
  return prepare_rgb_source(rows, s, b, out);
}

}  // namespace Lumora
