/*
 * Produces the decoded frame for a given index by matching presentation timestamps against the
 * stream index. reach decides between decoding on and seeking, then pulls frames from receive
 * until the wanted timestamp comes out. The position fields describe one shared demuxer and
 * decoder, so seek resets them together.
 */
#include "video/frame_cursor.h"

namespace Lumora::video {

frame_cursor::frame_cursor(AVFormatContext* format, AVCodecContext* codec, int stream,
                           const stream_index& index)
    : format_(format),
      codec_(codec),
      stream_(stream),
      index_(index),
      packet_(av_packet_alloc()),
      frame_(av_frame_alloc()) {}

// A decoder cannot step back, so a target at or before the last frame out needs a seek, even when
// the same frame is asked for twice. With packets fed up to group 2, a later frame of group 2
// continues, while one of group 3 seeks.
bool frame_cursor::continues_to(int64_t i) const {
  if (!positioned_ || last_pts_ >= index_.pts[i]) return false;
  return index_.group[i] <= index_.group_of(fed_dts_);
}

video_result frame_cursor::seek(int64_t group) {
  const int sought =
      group == FROM_START
          ? avformat_seek_file(format_, stream_, INT64_MIN, INT64_MIN, INT64_MIN, 0)
          : av_seek_frame(format_, stream_, index_.key_pts[group], AVSEEK_FLAG_BACKWARD);
  // Drops frames buffered from the old position and ends draining; without it a decoder that had
  // reached its end would keep returning AVERROR_EOF.
  avcodec_flush_buffers(codec_);
  positioned_ = sought >= 0;
  last_pts_ = fed_dts_ = INT64_MIN;
  decoded_ = -1;
  read_error_ = 0;
  if (sought < 0) return {video_status::failed, "seeking failed: " + av_error_text(sought), -1};
  return {};
}

int frame_cursor::receive() {
  for (;;) {
    const int got = avcodec_receive_frame(codec_, frame_.get());
    if (got != AVERROR(EAGAIN)) return got;
    const int read = av_read_frame(format_, packet_.get());
    if (read < 0) {
      if (read != AVERROR_EOF) read_error_ = read;
      // The null packet starts draining: the decoder hands out the frames it still holds, then
      // AVERROR_EOF, which ends this loop. A read error takes the same path and is kept in
      // read_error_ for reach to report.
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index == stream_) {
      if (packet_->dts != AV_NOPTS_VALUE) fed_dts_ = packet_->dts;
      // A packet the decoder refuses is skipped; the frames it held are
      // reported missing when asked for.
      (void)avcodec_send_packet(codec_, packet_.get());
    }
    av_packet_unref(packet_.get());
  }
}

video_result frame_cursor::lost(int64_t i, const std::string& why) const {
  const std::string after = decoded_ >= 0 ? " after frame " + std::to_string(decoded_) : "";
  return {video_status::truncated,
          "frame " + std::to_string(i) + " could not be produced: " + why + after, i};
}

video_result frame_cursor::reach(int64_t i, const AVFrame*& frame) {
  if (!continues_to(i)) {
    video_result sought = seek(index_.group[i]);
    if (!sought.ok()) return sought;
  }
  const int64_t target = index_.pts[i];
  // Frames ahead of the target mean the seek landed past it: one more try
  // from the start of the stream.
  bool retried = index_.group[i] == FROM_START;
  for (;;) {
    const int got = receive();
    if (got == AVERROR_EOF) {
      // A drained decoder takes no more packets until flushed, so the next reach has to seek.
      positioned_ = false;
      return lost(i, read_error_ != 0 ? "the stream breaks off (" + av_error_text(read_error_) + ")"
                                      : "the stream ends");
    }
    if (got < 0) {
      positioned_ = false;
      return lost(i, "the decoder failed (" + av_error_text(got) + ")");
    }
    const int64_t pts = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frame_->best_effort_timestamp;
    last_pts_ = pts;
    ++produced_;
    if (const int64_t k = index_.frame_of(pts); k >= 0) decoded_ = k;
    if (pts == target) {
      frame = frame_.get();
      return {};
    }
    // With a target of 200, a first frame at 240 means the target was passed, so decoding restarts
    // once from the beginning; passing 200 again reports the frame lost.
    if (pts > target) {
      if (retried) return lost(i, "the decoder produced no picture for it");
      retried = true;
      video_result sought = seek(FROM_START);
      if (!sought.ok()) return sought;
    }
  }
}

}  // namespace Lumora::video
