#pragma once

// The decoder's position in the stream. Reaching frame i continues forward
// from where decoding stands when i lies ahead in a group of pictures the
// decoder has already been fed, and otherwise seeks to i's key packet: a
// group is never decoded twice for ascending frames, and the rest of a group
// before a later one is not decoded at all.

#include "video/ffmpeg_handles.h"
#include "video/stream_index.h"

namespace Lumora::video {

class frame_cursor {
 public:
  frame_cursor(AVFormatContext* format, AVCodecContext* codec, int stream,
               const stream_index& index);
  [[nodiscard]] bool allocated() const { return packet_ && frame_; }

  // Decodes up to frame i; on success `frame` holds it until the next call.
  [[nodiscard]] video_result reach(int64_t i, const AVFrame*& frame);
  int64_t produced() const { return produced_; }

 private:
  bool continues_to(int64_t i) const;
  video_result seek(int64_t group);
  // The next frame out of the decoder, feeding it packets as it asks.
  int receive();
  video_result lost(int64_t i, const std::string& why) const;

  AVFormatContext* format_;
  AVCodecContext* codec_;
  int stream_;
  const stream_index& index_;
  packet_handle packet_;
  frame_handle frame_;
  bool positioned_ = false;       // the decoder continues from the last frame out
  int64_t last_pts_ = INT64_MIN;  // of the last frame out
  int64_t fed_dts_ = INT64_MIN;   // of the last packet fed
  int64_t decoded_ = -1;          // the last frame out, as an index
  int read_error_ = 0;
  int64_t produced_ = 0;  // frames out of the decoder since construction            // the
                          // demuxer's error that ended the stream
};

}  // namespace Lumora::video
