/*
 * Wraps FFmpeg's objects in unique_ptr types whose deleters call the matching free function, so
 * early returns release them too. Those functions take a pointer's address and null it, which here
 * affects only the deleter's own copy.
 */
#pragma once

// Owning handles of FFmpeg's objects, and FFmpeg's error codes as text.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

namespace Lumora::video {

struct format_closer {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct codec_closer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct packet_freer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct frame_freer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

using format_handle = std::unique_ptr<AVFormatContext, format_closer>;
using codec_handle = std::unique_ptr<AVCodecContext, codec_closer>;
using packet_handle = std::unique_ptr<AVPacket, packet_freer>;
using frame_handle = std::unique_ptr<AVFrame, frame_freer>;

// av_strerror writes a generic message even for unknown codes, so its result is not checked.
inline std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace Lumora::video
