#pragma once

// The video stream's frames in presentation order, read from its packets'
// timestamps at open: for each frame its timestamp and the key packet from
// which decoding reaches it.

#include <cstdint>
#include <vector>

#include "video/ffmpeg_handles.h"
#include "video/video_reader.h"

namespace Lumora::video {

// Decoding from the start of the stream rather than from a key packet.
constexpr int64_t FROM_START = -1;

// Groups of pictures are numbered by their key packets in decode order.
struct stream_index {
  std::vector<int64_t> pts;        // per frame, ascending
  std::vector<int64_t> group;      // per frame: the group to decode it from, or FROM_START
  std::vector<int64_t> key_frame;  // per frame: the presentation index of its key frame
  std::vector<int64_t> key_dts;    // per group: its key packet's decode timestamp
  // per group: its key packet's presentation timestamp, which seeks to it
  // (containers index by presentation time, or by decode times shifted to
  // start at the first presentation time)
  std::vector<int64_t> key_pts;

  int64_t size() const { return static_cast<int64_t>(pts.size()); }
  // The frame whose timestamp is pts, or -1.
  int64_t frame_of(int64_t pts_value) const;
  // The group a packet of this decode timestamp belongs to, or FROM_START.
  int64_t group_of(int64_t dts) const;
};

// Reads every packet of the stream (the demuxer's work only), leaving the
// demuxer at the end: the cursor seeks before it decodes.
// A read error past the first packets ends the index there: the frames it
// lists are those the file still holds.
video_result build_stream_index(AVFormatContext* format, int stream, stream_index& index);

}  // namespace Lumora::video
