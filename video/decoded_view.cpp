/*
 * Turns a decoded AVFrame into the frame_view the pipeline reads, without copying pixels. One
 * table pairs decoder formats with pipeline layouts: decoded_view looks the frame up there,
 * settles matrix and range from its colour tags, then points the view at the frame's planes. The
 * view borrows those planes, so the frame's buffers must stay referenced for as long as the view
 * is used. A format missing from the table, or a YUV frame with a matrix that is not handled,
 * comes back as unsupported.
 */
#include "video/decoded_view.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Lumora::video {

namespace {

// A decoder format, the pipeline's layout of it and which of the frame's
// planes is the view's plane k (planar RGB is stored G, B, R).
struct layout_entry {
  AVPixelFormat av;
  pixel_format layout;
  int plane[3];
};

// The J formats share a layout with their plain counterparts because they differ in sample range,
// not in where samples lie. For GBRP, {2, 0, 1} makes view plane 0 the frame's data[2] (R), plane
// 1 data[0] (G) and plane 2 data[1] (B).
constexpr layout_entry layouts[] = {
    {AV_PIX_FMT_YUV420P, pixel_format::i420, {0, 1, 2}},
    {AV_PIX_FMT_YUVJ420P, pixel_format::i420, {0, 1, 2}},
    {AV_PIX_FMT_NV12, pixel_format::nv12, {0, 1, 2}},
    {AV_PIX_FMT_NV21, pixel_format::nv21, {0, 1, 2}},
    {AV_PIX_FMT_YUV422P, pixel_format::i422, {0, 1, 2}},
    {AV_PIX_FMT_YUVJ422P, pixel_format::i422, {0, 1, 2}},
    {AV_PIX_FMT_YUV444P, pixel_format::i444, {0, 1, 2}},
    {AV_PIX_FMT_YUVJ444P, pixel_format::i444, {0, 1, 2}},
    {AV_PIX_FMT_YUYV422, pixel_format::yuyv, {0, 1, 2}},
    {AV_PIX_FMT_UYVY422, pixel_format::uyvy, {0, 1, 2}},
    {AV_PIX_FMT_YUV420P10LE, pixel_format::i010, {0, 1, 2}},
    {AV_PIX_FMT_P010LE, pixel_format::p010, {0, 1, 2}},
    {AV_PIX_FMT_YUV444P10LE, pixel_format::i444_10, {0, 1, 2}},
    {AV_PIX_FMT_GRAY8, pixel_format::gray, {0, 1, 2}},
    {AV_PIX_FMT_RGB24, pixel_format::rgb888, {0, 1, 2}},
    {AV_PIX_FMT_BGR24, pixel_format::bgr, {0, 1, 2}},
    {AV_PIX_FMT_RGBA, pixel_format::rgba, {0, 1, 2}},
    {AV_PIX_FMT_BGRA, pixel_format::bgra, {0, 1, 2}},
    {AV_PIX_FMT_ARGB, pixel_format::argb, {0, 1, 2}},
    {AV_PIX_FMT_ABGR, pixel_format::abgr, {0, 1, 2}},
    {AV_PIX_FMT_RGB0, pixel_format::rgbx, {0, 1, 2}},
    {AV_PIX_FMT_BGR0, pixel_format::bgrx, {0, 1, 2}},
    {AV_PIX_FMT_0RGB, pixel_format::xrgb, {0, 1, 2}},
    {AV_PIX_FMT_0BGR, pixel_format::xbgr, {0, 1, 2}},
    {AV_PIX_FMT_GBRP, pixel_format::rgb_planar, {2, 0, 1}},
};

const layout_entry* entry_of(AVPixelFormat format) {
  for (const layout_entry& e : layouts)
    if (e.av == format) return &e;
  return nullptr;
}

// Names the layouts that need no YUV matrix; whatever is not listed counts as YUV. A new RGB
// layout must be added here too, or its frames would go through matrix_of and be refused when
// tagged with the RGB colour space.
bool is_yuv(pixel_format layout) {
  switch (layout) {
    case pixel_format::rgb_planar:
    case pixel_format::rgb888:
    case pixel_format::bgr:
    case pixel_format::rgba:
    case pixel_format::bgra:
    case pixel_format::argb:
    case pixel_format::abgr:
    case pixel_format::rgbx:
    case pixel_format::bgrx:
    case pixel_format::xrgb:
    case pixel_format::xbgr:
    case pixel_format::gray: return false;
    default: return true;
  }
}

}  // namespace

// On false, `layout` keeps the value the caller gave it.
bool layout_of(AVPixelFormat format, pixel_format& layout) {
  const layout_entry* e = entry_of(format);
  if (e != nullptr) layout = e->layout;
  return e != nullptr;
}

// FFmpeg returns a null name for a format it does not know, and appending null to a string is
// undefined, hence the fallback text.
std::string format_refusal(AVPixelFormat format) {
  const char* name = av_get_pix_fmt_name(format);
  return std::string("the decoder's pixel format ") + (name != nullptr ? name : "(none)") +
         " is not one the pipeline reads";
}

bool matrix_of(AVColorSpace space, int height, yuv_matrix_t& matrix) {
  switch (space) {
    case AVCOL_SPC_BT709: matrix = LUMORA_YUV_BT709; return true;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC: matrix = LUMORA_YUV_BT601; return true;
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_RESERVED:
      // A 1280x720 frame gets BT.709, a 720x576 one BT.601.
      matrix = height >= 720 ? LUMORA_YUV_BT709 : LUMORA_YUV_BT601;
      return true;
    default: return false;
  }
}

yuv_range_t range_of(AVColorRange range, AVPixelFormat format) {
  return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ? LUMORA_YUV_FULL
                                                                    : LUMORA_YUV_LIMITED;
}

// The view is filled field by field, so after a refusal it may be half written and must not be
// used. The -1 in a refusal stands for a frame number not known here; overlapped_pipeline::prepare
// fills it in.
video_result decoded_view(const AVFrame& frame, frame_view& view) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const layout_entry* e = entry_of(format);
  if (e == nullptr) return {video_status::unsupported, format_refusal(format), -1};
  view.format = e->layout;
  // RGB and grey frames skip the matrix test, and view.matrix then keeps whatever it held before.
  if (is_yuv(view.format) && !matrix_of(frame.colorspace, frame.height, view.matrix)) {
    const char* name = av_color_space_name(frame.colorspace);
    return {video_status::unsupported,
            std::string("the colour matrix ") + (name != nullptr ? name : "(unknown)") +
                " is not one the pipeline converts (BT.601, BT.709)",
            -1};
  }
  view.range = range_of(frame.color_range, format);
  view.width = frame.width;
  view.height = frame.height;
  for (int k = 0; k < 3; ++k) {
    const int p = e->plane[k];
    view.planes[k] = frame.data[p];
    view.strides[k] = frame.linesize[p] > 0 ? static_cast<size_t>(frame.linesize[p]) : 0;
  }
  return {};
}

}  // namespace Lumora::video
