#include "video/stream_index.h"

#include <algorithm>
#include <numeric>

namespace Lumora::video {

namespace {

struct packet_entry {
  int64_t pts;
  int64_t gop;  // the decode-order ordinal of its key packet, -1 before the first
};

video_result refuse(video_status status, std::string reason) {
  return {status, std::move(reason), -1};
}

}  // namespace

int64_t stream_index::frame_of(int64_t pts_value) const {
  const auto at = std::lower_bound(pts.begin(), pts.end(), pts_value);
  return at != pts.end() && *at == pts_value ? at - pts.begin() : -1;
}

int64_t stream_index::group_of(int64_t dts) const {
  return (std::upper_bound(key_dts.begin(), key_dts.end(), dts) - key_dts.begin()) - 1;
}

video_result build_stream_index(AVFormatContext* format, int stream, stream_index& index) {
  packet_handle packet(av_packet_alloc());
  if (!packet) return refuse(video_status::failed, "no memory for a packet");
  std::vector<packet_entry> entries;
  std::vector<int64_t>& key_pts = index.key_pts;
  int read = 0;
  while ((read = av_read_frame(format, packet.get())) >= 0) {
    // Packets outside the edit list decode into frames that are not shown.
    if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (pts == AV_NOPTS_VALUE) {
        av_packet_unref(packet.get());
        return refuse(video_status::unsupported,
                      "the video stream's packets carry no timestamps, so its frames cannot be "
                      "addressed; remux it into a container that stores them (e.g. MP4 or MKV)");
      }
      if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && packet->dts != AV_NOPTS_VALUE) {
        index.key_dts.push_back(packet->dts);
        key_pts.push_back(pts);
      }
      entries.push_back({pts, static_cast<int64_t>(index.key_dts.size()) - 1});
    }
    av_packet_unref(packet.get());
  }
  if (read != AVERROR_EOF && entries.empty())
    return refuse(video_status::not_video,
                  "the video stream cannot be read: " + av_error_text(read));
  if (entries.empty()) return refuse(video_status::not_video, "the video stream holds no frames");

  if (!std::is_sorted(index.key_dts.begin(), index.key_dts.end()))
    return refuse(video_status::unsupported, "the video stream's decode timestamps go backwards");
  // Each frame then decodes from the last key frame shown at or before it.
  if (!std::is_sorted(key_pts.begin(), key_pts.end()))
    return refuse(video_status::unsupported,
                  "the video stream's key frames are shown out of their decoding order");

  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return entries[a].pts < entries[b].pts; });
  index.pts.resize(entries.size());
  for (size_t i = 0; i < order.size(); ++i) index.pts[i] = entries[order[i]].pts;
  index.group.resize(entries.size());
  index.key_frame.resize(entries.size());
  for (size_t i = 0; i < order.size(); ++i) {
    int64_t gop = entries[order[i]].gop;
    // The last group up to its own whose key frame is shown at or before it:
    // an open group's leading pictures need the group before.
    if (gop >= 0)
      gop = (std::upper_bound(key_pts.begin(), key_pts.begin() + gop + 1, index.pts[i]) -
             key_pts.begin()) -
            1;
    index.group[i] = gop >= 0 ? gop : FROM_START;
    index.key_frame[i] = gop >= 0 ? index.frame_of(key_pts[gop]) : 0;
  }
  return {};
}

}  // namespace Lumora::video
