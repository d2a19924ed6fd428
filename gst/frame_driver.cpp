/*
 * Runs one mapped GStreamer frame through the library's pipeline. check and process take the
 * settings by value and let set_output fill in size and layout from the output's video info, so
 * the caller's copy stays as it was. process builds a view of the input planes, then either lets
 * the pipeline write straight into the output frame or has it write tight rows into m_out_staging
 * and copies them over. The staging buffer is kept between calls, so one frame_driver must not
 * process two frames at once.
 */
#include "frame_driver.h"

#include <cstdint>
#include <cstring>

#include "utils/vector/vector_size.h"

namespace lumora_gst {

using Lumora::pipeline_settings;

namespace {

uint8_t* plane_data(const GstVideoFrame& f, int k) {
  return static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, k));
}

int plane_stride(const GstVideoFrame& f, int k) { return GST_VIDEO_FRAME_PLANE_STRIDE(&f, k); }

bool vector_aligned(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % zeb_scaler::NVEC == 0;
}

// Rows from one plane to the next when the three planes share one positive
// stride and are equally spaced by whole rows (at least `height`); else 0.
uint32_t plane_spacing(const GstVideoFrame& f, uint32_t height) {
  const int stride = plane_stride(f, 0);
  if (stride <= 0 || plane_stride(f, 1) != stride || plane_stride(f, 2) != stride) return 0;
  // A stride of 640 and a gap of 327680 bytes give 512 rows, which serves a height of 480 but not
  // one of 720. Planes in another order, or a gap that is no multiple of the stride, give 0, which
  // sends process to its staging buffer.
  const ptrdiff_t gap = plane_data(f, 1) - plane_data(f, 0);
  if (gap <= 0 || plane_data(f, 2) - plane_data(f, 1) != gap || gap % stride != 0) return 0;
  const ptrdiff_t lines = gap / stride;
  return lines >= height && lines <= INT32_MAX ? static_cast<uint32_t>(lines) : 0;
}

// The buffer grows but is not shrunk, so a run of frames of one size allocates once; false means
// the allocation failed.
bool reserve(AlignedBuffer<unsigned char>& b, size_t size) {
  return b.size() >= size || b.resize(size, zeb_scaler::NVEC) == 0;
}

// The element's caps formats and the library's names for them.
struct caps_format {
  GstVideoFormat gst;
  Lumora::pixel_format format;
};
// Has to cover the formats that the pad templates offer, because format_of answers rgb_planar for
// one that is not listed.
constexpr caps_format CAPS_FORMATS[] = {
    {GST_VIDEO_FORMAT_RGB, Lumora::pixel_format::rgb888},
    {GST_VIDEO_FORMAT_RGBP, Lumora::pixel_format::rgb_planar},
    {GST_VIDEO_FORMAT_BGR, Lumora::pixel_format::bgr},
    {GST_VIDEO_FORMAT_RGBA, Lumora::pixel_format::rgba},
    {GST_VIDEO_FORMAT_BGRA, Lumora::pixel_format::bgra},
    {GST_VIDEO_FORMAT_ARGB, Lumora::pixel_format::argb},
    {GST_VIDEO_FORMAT_ABGR, Lumora::pixel_format::abgr},
    {GST_VIDEO_FORMAT_RGBx, Lumora::pixel_format::rgbx},
    {GST_VIDEO_FORMAT_BGRx, Lumora::pixel_format::bgrx},
    {GST_VIDEO_FORMAT_xRGB, Lumora::pixel_format::xrgb},
    {GST_VIDEO_FORMAT_xBGR, Lumora::pixel_format::xbgr},
    {GST_VIDEO_FORMAT_GRAY8, Lumora::pixel_format::gray},
    {GST_VIDEO_FORMAT_NV12, Lumora::pixel_format::nv12},
    {GST_VIDEO_FORMAT_NV21, Lumora::pixel_format::nv21},
    {GST_VIDEO_FORMAT_I420, Lumora::pixel_format::i420},
    {GST_VIDEO_FORMAT_YV12, Lumora::pixel_format::yv12},
    {GST_VIDEO_FORMAT_Y42B, Lumora::pixel_format::i422},
    {GST_VIDEO_FORMAT_YUY2, Lumora::pixel_format::yuyv},
    {GST_VIDEO_FORMAT_UYVY, Lumora::pixel_format::uyvy},
    {GST_VIDEO_FORMAT_Y444, Lumora::pixel_format::i444},
    {GST_VIDEO_FORMAT_P010_10LE, Lumora::pixel_format::p010},
    {GST_VIDEO_FORMAT_I420_10LE, Lumora::pixel_format::i010},
    {GST_VIDEO_FORMAT_Y444_10LE, Lumora::pixel_format::i444_10},
};

Lumora::pixel_format format_of(GstVideoFormat f) {
  for (const caps_format& c : CAPS_FORMATS)
    if (c.gst == f) return c.format;
  return Lumora::pixel_format::rgb_planar;  // the caps admit no other
}

// Bytes per pixel of a packed output (RGB, BGR, the 32-bit orders); 0 for planes.
int out_pixel_bytes(const pipeline_settings& s) {
  return s.output == Lumora::output_kind::planes ? 0
         : s.output == Lumora::output_kind::rgb888
             ? 3
             : static_cast<int>(Lumora::pixel_format_row_bytes(s.packed_format, 0, 1));
}

// The settings with the output's size and layout.
void set_output(pipeline_settings& s, const GstVideoInfo& out) {
  s.out_width = GST_VIDEO_INFO_WIDTH(&out);
  s.out_height = GST_VIDEO_INFO_HEIGHT(&out);
  const Lumora::pixel_format f = format_of(GST_VIDEO_INFO_FORMAT(&out));
  s.output = f == Lumora::pixel_format::rgb_planar ? Lumora::output_kind::planes
             : f == Lumora::pixel_format::rgb888   ? Lumora::output_kind::rgb888
                                                   : Lumora::output_kind::packed;
  // Also set for planes and rgb888, where out_pixel_bytes does not look at it.
  s.packed_format = f;
}

Lumora::frame_view geometry_of(const GstVideoInfo& in, const input_caps& caps) {
  Lumora::frame_view v;
  v.format = caps.bayer ? caps.bayer_format : format_of(GST_VIDEO_INFO_FORMAT(&in));
  v.width = GST_VIDEO_INFO_WIDTH(&in);
  v.height = GST_VIDEO_INFO_HEIGHT(&in);
  return v;
}

// The frame's planes as a view; false when a stride is not positive.
bool view_of(const GstVideoFrame& in, const input_caps& caps, Lumora::frame_view& v) {
  v = geometry_of(in.info, caps);
  for (guint k = 0; k < GST_VIDEO_FRAME_N_PLANES(&in) && k < 3; ++k) {
    // Refused before the cast to size_t below, which would turn a negative stride into a huge
    // positive one.
    if (plane_stride(in, static_cast<int>(k)) <= 0) return false;
    v.planes[k] = plane_data(in, static_cast<int>(k));
    v.strides[k] = static_cast<size_t>(plane_stride(in, static_cast<int>(k)));
  }
  v.matrix = caps.matrix;
  v.range = caps.range;
  return true;
}

}  // namespace

bool frame_driver::check(const GstVideoInfo& in, const input_caps& caps, const GstVideoInfo& out,
                         pipeline_settings s, std::string& error) {
  set_output(s, out);
  const Lumora::pipeline_result r = Lumora::FramePipeline::check(geometry_of(in, caps), s);
  error = r.reason;
  return r.ok();
}

bool frame_driver::process(const GstVideoFrame& in, const input_caps& caps, GstVideoFrame& out,
                           pipeline_settings s, std::string& error) {
  Lumora::frame_view view;
  if (!view_of(in, caps, view)) {
    error = "the input frame's rows run upwards (a stride that is not positive)";
    return false;
  }
  const auto w = static_cast<uint32_t>(GST_VIDEO_FRAME_WIDTH(&out));
  const auto h = static_cast<uint32_t>(GST_VIDEO_FRAME_HEIGHT(&out));
  set_output(s, out.info);
  const int pixel = out_pixel_bytes(s);  // 0: planes
  const bool rows = pixel != 0;
  uint8_t* dst = plane_data(out, 0);
  const int stride = plane_stride(out, 0);
  // The pipeline writes rows at any stride (packed: whole pixels) from a
  // 128-byte-aligned start.
  if (vector_aligned(dst) && stride > 0) {
    // out_stride counts pixels for packed rows and bytes for planes. RGB at width 640 has a stride
    // of 1920 bytes, 640 whole pixels, and is written in place; at width 641 GStreamer's default
    // stride is 1924, which 3 does not divide, so that frame goes through the staging buffer.
    s.out_stride = static_cast<uint32_t>(rows ? stride / pixel : stride);
    s.out_lines = rows ? 0 : plane_spacing(out, h);
    if (rows ? stride % pixel == 0 : s.out_lines != 0) {
      const Lumora::pipeline_result r = m_pipeline.run(view, s, dst);
      error = r.reason;
      return r.ok();
    }
  }
  // Otherwise into tight rows, copied to the frame's.
  s.out_stride = 0;
  s.out_lines = 0;
  const size_t row_bytes = rows ? static_cast<size_t>(pixel) * w : w;
  const size_t plane_bytes = row_bytes * h;
  // Four bytes per pixel cover the 32-bit orders, and the three planes with a quarter to spare.
  // size_t{w} widens the product before it can wrap in 32 bits.
  if (!reserve(m_out_staging, 4 * size_t{w} * h)) {
    error = "out of memory for the output rows";
    return false;
  }
  const Lumora::pipeline_result r = m_pipeline.run(view, s, m_out_staging.get());
  if (!r.ok()) {
    error = r.reason;
    return false;
  }
  for (int k = 0; k < (rows ? 1 : 3); ++k) {
    const uint8_t* from = m_out_staging.get() + k * plane_bytes;
    // The output's stride may be negative here. The signed cast of row keeps the offset negative,
    // where a product of uint32_t and int would wrap as unsigned.
    for (uint32_t row = 0; row < h; ++row)
      std::memcpy(plane_data(out, k) + static_cast<ptrdiff_t>(row) * plane_stride(out, k),
                  from + row * row_bytes, row_bytes);
  }
  return true;
}

}  // namespace lumora_gst
