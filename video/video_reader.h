#pragma once

// Video files to network inputs: a frame-accurate reader that decodes with
// FFmpeg and hands each decoded frame, where the decoder left it, to the
// frame pipeline; the results go into the caller's memory.
//
// What it promises:
// - Frame i is the i-th frame in presentation order. A batch is decoded in
//   ascending order, each group of pictures at most once, and written in the
//   caller's order.
// - Nothing is thrown and nothing is logged: every failure is a status with
//   a readable reason. A refused request writes nothing; a stream that ends
//   early or cannot be decoded leaves the frames written before the first
//   frame it could not produce, which the result names.
// - One reader serves one call at a time; readers on separate threads run
//   side by side.

#include <lumora/pipeline.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Lumora::video {

enum class video_status : int {
  ok = 0,
  not_found = 1,     // the file cannot be opened
  not_video = 2,     // empty, not a media file, or without a video stream
  unsupported = 3,   // a codec, pixel format or matrix the reader cannot read
  too_large = 4,     // a frame size outside 1 to 65535
  out_of_range = 5,  // an index or time outside the video
  bad_request = 6,   // settings or output the pipeline refuses, or no video open
  truncated = 7,     // the stream ends, or breaks, before a frame it lists
  end = 8,           // sequential reading has passed the last frame
  failed = 9,        // the decoder or the pipeline failed
};

// A sentence for each code.
const char* video_status_text(video_status status);

struct video_result {
  video_status status = video_status::ok;
  std::string reason;  // empty on success
  // The frame the failure is about (the first one not produced), or -1.
  int64_t frame = -1;
  bool ok() const { return status == video_status::ok; }
};

// How a frame is reached: exact decodes from the key frame before it up to
// the frame itself; keyframe returns, for frame i, the key frame at or
// before i in presentation order (key_frame_of(i)), decoding only that.
enum class seek_mode { exact, keyframe };

struct reader_options {
  int decode_threads = 0;  // FFmpeg's frame and slice threads; 0: automatic
  seek_mode seek = seek_mode::exact;
  // Turn each frame as the stream's display matrix says before the
  // pipeline's own rotation; the output size is then the displayed one.
  bool apply_rotation = true;
};

struct video_metadata {
  int64_t frame_count = 0;
  // Whether the container's index states the frame count; otherwise the
  // frames were counted by reading the stream's packets.
  bool frame_count_indexed = false;
  double average_fps = 0;       // 0 when the stream states none
  double duration_seconds = 0;  // of the video stream
  int width = 0;                // as decoded, before the display rotation
  int height = 0;
  std::string codec;         // FFmpeg's codec name, e.g. "h264"
  std::string pixel_format;  // the decoder's format, e.g. "yuv420p"
  yuv_matrix_t matrix = LUMORA_YUV_BT601;
  yuv_range_t range = LUMORA_YUV_LIMITED;
  int rotation_degrees = 0;  // clockwise display rotation: 0, 90, 180 or 270
};

struct reader_state;

class VideoReader {
 public:
  VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;
  VideoReader(VideoReader&&) noexcept;
  VideoReader& operator=(VideoReader&&) noexcept;
  ~VideoReader();

  // Opens the file, reads its packet index (every video packet's
  // timestamps, not their pictures) and the first frame's format.
  [[nodiscard]] video_result open(const std::string& path, const reader_options& options = {});
  bool is_open() const;
  const video_metadata& metadata() const;

  // The bytes one frame's output spans with these settings (0 when
  // refused, with the reason in result).
  [[nodiscard]] video_result check(const pipeline_settings& s, size_t& frame_bytes) const;

  // Frames by index, in the caller's order: frame k of the list goes to
  // dst + k * frame_stride (0: the bytes check reports).
  [[nodiscard]] video_result frames(const std::vector<int64_t>& indices, const pipeline_settings& s,
                                    void* dst, size_t frame_stride = 0);
  // The frame displayed at each time, in seconds from the first frame.
  [[nodiscard]] video_result frames_at(const std::vector<double>& seconds,
                                       const pipeline_settings& s, void* dst,
                                       size_t frame_stride = 0);
  // The frame at each time and the key frame at or before each frame.
  [[nodiscard]] video_result index_at(double seconds, int64_t& index) const;
  int64_t key_frame_of(int64_t index) const;

  // Sequential reading: the next frame (the first after open or seek_to),
  // its index in `index`; status end after the last one.
  [[nodiscard]] video_result next(const pipeline_settings& s, void* dst, int64_t& index);
  [[nodiscard]] video_result seek_to(int64_t index);

  // The frames the decoder has produced since open, those skipped on the
  // way to a requested one included: what the requests cost.
  int64_t frames_decoded() const;

 private:
  std::unique_ptr<reader_state> state_;
};

}  // namespace Lumora::video
