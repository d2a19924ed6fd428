#include "video/decoded_view.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Lumora::video {

bool layout_of(AVPixelFormat format, pixel_format& layout) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      layout = pixel_format::i420;
      return true;
    case AV_PIX_FMT_NV12:
      layout = pixel_format::nv12;
      return true;
    case AV_PIX_FMT_RGB24:
      layout = pixel_format::rgb888;
      return true;
    default:
      return false;
  }
}

bool matrix_of(AVColorSpace space, int height, yuv_matrix_t& matrix) {
  switch (space) {
    case AVCOL_SPC_BT709:
      matrix = LUMORA_YUV_BT709;
      return true;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
      matrix = LUMORA_YUV_BT601;
      return true;
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_RESERVED:
      matrix = height >= 720 ? LUMORA_YUV_BT709 : LUMORA_YUV_BT601;
      return true;
    default:
      return false;
  }
}

yuv_range_t range_of(AVColorRange range, AVPixelFormat format) {
  return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ? LUMORA_YUV_FULL
                                                                    : LUMORA_YUV_LIMITED;
}

video_result decoded_view(const AVFrame& frame, frame_view& view) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  if (!layout_of(format, view.format)) {
    const char* name = av_get_pix_fmt_name(format);
    return {video_status::unsupported,
            std::string("the decoder's pixel format ") + (name != nullptr ? name : "(none)") +
                " is not one the pipeline reads (yuv420p, yuvj420p, nv12, rgb24)",
            -1};
  }
  if (view.format != pixel_format::rgb888 &&
      !matrix_of(frame.colorspace, frame.height, view.matrix)) {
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
    view.planes[k] = frame.data[k];
    view.strides[k] = frame.linesize[k] > 0 ? static_cast<size_t>(frame.linesize[k]) : 0;
  }
  return {};
}

}  // namespace Lumora::video
