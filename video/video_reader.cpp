/*
 * Opens a video file, indexes its frames by presentation time and writes requested frames, run
 * through the frame pipeline, into the caller's memory. open builds a reader_state step by step
 * (container, stream, decoder, index, metadata, cursor) and installs it only once complete;
 * without it, calls that read frames are refused. frames does the reading: it validates, sorts the
 * requests, has the cursor reach each distinct frame and hands it to the pipeline. frames_at and
 * next both end in frames, the first by turning times into indices, the second by keeping a
 * position in the state.
 */
#include "video/video_reader.h"

#include <lumora/post_proc/frame_transforms.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "video/decoded_view.h"
#include "video/ffmpeg_handles.h"
#include "video/frame_cursor.h"
#include "video/overlapped_pipeline.h"
#include "video/quiet_log.h"
#include "video/stream_index.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace Lumora::video {

// The cursor is built from raw pointers to the format and codec and from the index, so it is
// declared after them and destroyed before them. The state lives on the heap, so moving a
// VideoReader leaves those addresses unchanged.
struct reader_state {
  format_handle format;
  codec_handle codec;
  int stream = -1;
  AVRational time_base{1, 1};
  stream_index index;
  video_metadata meta;
  reader_options options;
  std::unique_ptr<frame_cursor> cursor;
  overlapped_pipeline pipeline;
  // The frame next() will read, from 0 up to and including frame_count; that last value means the
  // end is reached.
  int64_t next = 0;
};

namespace {

// The refusal text in open spells this number out, so change both together.
constexpr int MAX_SIDE = 65535;

video_result refuse(video_status status, std::string reason, int64_t frame = -1) {
  return {status, std::move(reason), frame};
}

std::string seconds_text(double t) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s", t);
  return text;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Leaves format owning the context only on success. An unreadable size is not an error here: the
// open call that follows reports what is wrong with the path.
video_result open_container(const std::string& path, format_handle& format) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (!error && bytes == 0) return refuse(video_status::not_video, quoted(path) + " is empty");
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return refuse(video_status::failed, "no memory for the demuxer");
  raw->opaque = quiet_marker();
  // On failure this call frees the context and nulls raw, so the handle must not take ownership
  // before it has succeeded.
  const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened == AVERROR(ENOENT) || opened == AVERROR(EACCES) || opened == AVERROR(EISDIR))
    return refuse(video_status::not_found,
                  "cannot open " + quoted(path) + ": " + av_error_text(opened));
  if (opened < 0)
    return refuse(video_status::not_video,
                  quoted(path) + " is not a media file: " + av_error_text(opened));
  format.reset(raw);
  const int probed = avformat_find_stream_info(raw, nullptr);
  if (probed < 0)
    return refuse(video_status::not_video,
                  "the streams of " + quoted(path) + " cannot be read: " + av_error_text(probed));
  return {};
}

// The first video stream that is not a cover picture.
int video_stream_of(const AVFormatContext& format) {
  // Containers store cover art as a video stream flagged as an attached picture, so the media type
  // alone would not tell it from the film.
  for (unsigned k = 0; k < format.nb_streams; ++k) {
    const AVStream& st = *format.streams[k];
    if (st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        (st.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
      return static_cast<int>(k);
  }
  return -1;
}

std::string streams_text(const AVFormatContext& format) {
  std::string text;
  for (unsigned k = 0; k < format.nb_streams; ++k) {
    const char* type = av_get_media_type_string(format.streams[k]->codecpar->codec_type);
    text += (k == 0 ? "" : ", ") + std::string(type != nullptr ? type : "unknown");
  }
  return text.empty() ? "no streams" : "streams: " + text;
}

// The context's fields are set between its allocation and avcodec_open2, because the thread
// settings are read when the decoder opens. A thread count of 0 lets FFmpeg choose.
video_result open_decoder(const AVStream& st, int threads, codec_handle& codec) {
  const AVCodec* decoder = avcodec_find_decoder(st.codecpar->codec_id);
  if (decoder == nullptr)
    return refuse(video_status::unsupported, std::string("no decoder for the codec ") +
                                                 avcodec_get_name(st.codecpar->codec_id));
  codec.reset(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), st.codecpar) < 0)
    return refuse(video_status::failed, "the decoder cannot be set up");
  codec->opaque = quiet_marker();
  codec->thread_count = threads;
  codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // Tells the decoder the unit of the packets' timestamps, which the packets themselves carry only
  // as integers.
  codec->pkt_timebase = st.time_base;
  const int opened = avcodec_open2(codec.get(), decoder, nullptr);
  if (opened < 0)
    return refuse(video_status::unsupported,
                  std::string("the ") + decoder->name +
                      " decoder cannot open the stream: " + av_error_text(opened));
  return {};
}

// Clockwise, from the display matrix's counter-clockwise angle.
int display_rotation(const AVStream& st) {
  const uint8_t* matrix = av_stream_get_side_data(&st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix == nullptr) return 0;
  const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  // The angle is NaN when the matrix is singular; such a stream is taken as upright.
  if (std::isnan(ccw)) return 0;
  // Rounds to the nearest quarter turn and flips the sign. An angle of 90 counter-clockwise gives
  // -1, and the next line makes it (-1 + 4) % 4 = 3, so 270 clockwise; the added 4 is needed
  // because % keeps the minus sign.
  const long quarter = std::lround(-ccw / 90.0);
  return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

// Prefers the stream's own duration, then the span of the timestamps plus one frame, then the
// container's duration, then the bare span. The index must not be empty when the stream has no
// duration, since its first and last entries are read.
double stream_duration(const AVStream& st, const AVFormatContext& format, const stream_index& index,
                       double fps) {
  if (st.duration > 0 && st.duration != AV_NOPTS_VALUE) return st.duration * av_q2d(st.time_base);
  const double span = (index.pts.back() - index.pts.front()) * av_q2d(st.time_base);
  // The last timestamp is when the last frame appears, not when it ends. Timestamps from 0 to 9.96
  // s at 25 fps give 9.96 + 0.04 = 10 s.
  if (fps > 0) return span + 1.0 / fps;
  return format.duration > 0 ? format.duration / static_cast<double>(AV_TIME_BASE) : span;
}

// Needs the finished index, which supplies the duration and count that the container does not
// state. average_fps is set before stream_duration, which takes it as input.
void describe(const AVStream& st, const AVFormatContext& format, const stream_index& index,
              video_metadata& meta) {
  const AVCodecParameters& par = *st.codecpar;
  meta.frame_count_indexed = st.nb_frames > 0;
  // The stated count wins even if fewer packets were found. With 300 stated and 280 indexed,
  // frames 280 to 299 pass the range check in frames and are then reported as truncated.
  meta.frame_count = meta.frame_count_indexed ? st.nb_frames : index.size();
  meta.average_fps =
      st.avg_frame_rate.num > 0 && st.avg_frame_rate.den > 0 ? av_q2d(st.avg_frame_rate) : 0;
  meta.duration_seconds = stream_duration(st, format, index, meta.average_fps);
  meta.width = par.width;
  meta.height = par.height;
  meta.codec = avcodec_get_name(par.codec_id);
  const auto pix = static_cast<AVPixelFormat>(par.format);
  const char* pix_name = av_get_pix_fmt_name(pix);
  meta.pixel_format = pix_name != nullptr ? pix_name : "";
  (void)matrix_of(par.color_space, par.height, meta.matrix);
  meta.range = range_of(par.color_range, pix);
  meta.rotation_degrees = display_rotation(st);
}

// Adds the display rotation to the caller's own turn: 270 and 180 make 450 % 360 = 90. check and
// frames must both go through here, or the size checked would not match the output written.
pipeline_settings turned(const pipeline_settings& s, const reader_state& r) {
  if (!r.options.apply_rotation || r.meta.rotation_degrees == 0) return s;
  pipeline_settings t = s;
  const int own = 90 * static_cast<int>(degrees_to_rotate_direction(s.rotate_degrees));
  t.rotate_degrees = (own + r.meta.rotation_degrees) % 360;
  return t;
}

// A tensor needs only its element's alignment; other outputs need 128 bytes.
size_t output_alignment(const pipeline_settings& s) {
  return s.output == output_kind::tensor ? tensor_element_size(s.tensor.dtype) : 128;
}

// Pairs the frame to decode with its place in the caller's list, so sorting by frame does not lose
// where the output goes.
struct request {
  int64_t frame;
  size_t slot;
};

}  // namespace

// These are defaulted here rather than in the header because reader_state is incomplete there, and
// unique_ptr needs the full type to delete it.
VideoReader::VideoReader() = default;
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
VideoReader::~VideoReader() = default;

video_result VideoReader::open(const std::string& path, const reader_options& options) {
  const quiet_scope quiet;
  // The previous video is closed before anything is checked, so a failed open, even one with bad
  // options, leaves the reader closed.
  state_.reset();
  if (options.decode_threads < 0)
    return refuse(video_status::bad_request, "decode_threads must be 0 (automatic) or more, not " +
                                                 std::to_string(options.decode_threads));
  auto r = std::make_unique<reader_state>();
  r->options = options;
  if (video_result opened = open_container(path, r->format); !opened.ok()) return opened;
  r->stream = video_stream_of(*r->format);
  if (r->stream < 0)
    return refuse(video_status::not_video,
                  quoted(path) + " has no video stream (" + streams_text(*r->format) + ")");
  const AVStream& st = *r->format->streams[r->stream];
  r->time_base = st.time_base;
  const AVCodecParameters& par = *st.codecpar;
  // Checked before the decoder is opened and the packets are read, so an unusable size is refused
  // without that work.
  if (par.width < 1 || par.height < 1 || par.width > MAX_SIDE || par.height > MAX_SIDE)
    return refuse(video_status::too_large, "the video's frames of " + std::to_string(par.width) +
                                               "x" + std::to_string(par.height) +
                                               " are outside 1x1 to 65535x65535");
  if (video_result dec = open_decoder(st, options.decode_threads, r->codec); !dec.ok()) return dec;
  if (video_result indexed = build_stream_index(r->format.get(), r->stream, r->index);
      !indexed.ok())
    return indexed;
  describe(st, *r->format, r->index, r->meta);
  r->cursor = std::make_unique<frame_cursor>(r->format.get(), r->codec.get(), r->stream, r->index);
  if (!r->cursor->allocated()) return refuse(video_status::failed, "no memory for the decoder");
  // Everything fallible is done by now. The move hands over the pointer only, so the cursor's
  // pointers into the state stay good.
  state_ = std::move(r);
  return {};
}

int64_t VideoReader::frames_decoded() const { return state_ ? state_->cursor->produced() : 0; }

bool VideoReader::is_open() const { return state_ != nullptr; }

const video_metadata& VideoReader::metadata() const {
  // Gives a closed reader something lasting to refer to. For an open one the reference is valid
  // only until its state is replaced or destroyed.
  static const video_metadata none;
  return state_ ? state_->meta : none;
}

// Describes a frame by format and size alone, with no pixels, so nothing is decoded. The size is
// the one before display rotation; turned brings the rotation in through the settings.
video_result VideoReader::check(const pipeline_settings& s, size_t& frame_bytes) const {
  frame_bytes = 0;
  if (!state_) return refuse(video_status::bad_request, "no video is open");
  frame_view view;
  const auto pix = static_cast<AVPixelFormat>(state_->codec->pix_fmt);
  if (!layout_of(pix, view.format)) return refuse(video_status::unsupported, format_refusal(pix));
  view.width = state_->meta.width;
  view.height = state_->meta.height;
  const pipeline_result checked = FramePipeline::check(view, turned(s, *state_));
  if (!checked.ok()) return refuse(video_status::bad_request, checked.reason);
  frame_bytes = checked.output_bytes;
  return {};
}

int64_t VideoReader::key_frame_of(int64_t index) const {
  // The bound is the number of indexed frames, which can be below metadata().frame_count; frames
  // past it give -1.
  if (!state_ || index < 0 || index >= state_->index.size()) return -1;
  return state_->index.key_frame[index];
}

video_result VideoReader::index_at(double seconds, int64_t& index) const {
  index = -1;
  if (!state_) return refuse(video_status::bad_request, "no video is open");
  const double duration = state_->meta.duration_seconds;
  // NaN and infinity are refused first, as they have no place in the search below. The duration
  // itself is already outside.
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= duration)
    return refuse(video_status::out_of_range, "the time " + seconds_text(seconds) +
                                                  " is outside the video's 0 to " +
                                                  seconds_text(duration));
  const std::vector<int64_t>& pts = state_->index.pts;
  const double tick = av_q2d(state_->time_base);
  // The last frame shown at or before the time (a microsecond's slack for
  // times printed from the timestamps).
  const auto after = std::upper_bound(pts.begin(), pts.end(), seconds, [&](double t, int64_t p) {
    // Times count from the first timestamp, wherever it starts. With frames at 0, 0.04 and 0.08 s,
    // 0.05 stops the search at the third, and one step back gives frame 1. A printed 0.033333
    // still finds the frame at 1/30 s.
    return t + 1e-6 < (p - pts.front()) * tick;
  });
  index = std::max<int64_t>(0, (after - pts.begin()) - 1);
  return {};
}

// Settings, output and every index are checked before the first decode, so a refusal leaves dst
// untouched. An empty list succeeds without decoding, though dst must still be valid.
video_result VideoReader::frames(const std::vector<int64_t>& indices, const pipeline_settings& s,
                                 void* dst, size_t frame_stride) {
  const quiet_scope quiet;
  size_t bytes = 0;
  if (video_result checked = check(s, bytes); !checked.ok()) return checked;
  if (dst == nullptr) return refuse(video_status::bad_request, "the output is null");
  if (frame_stride == 0) frame_stride = bytes;
  if (frame_stride < bytes)
    return refuse(video_status::bad_request, "frames " + std::to_string(frame_stride) +
                                                 " bytes apart cannot hold outputs of " +
                                                 std::to_string(bytes) + " bytes");
  // Every frame's output starts as aligned as the pipeline asks of one.
  const size_t align = output_alignment(s);
  // The stride must divide evenly too, or later slots would drift: at 128 bytes, a stride of 1000
  // leaves 104 over, while 1024 fits.
  if (reinterpret_cast<uintptr_t>(dst) % align != 0 || frame_stride % align != 0)
    return refuse(video_status::bad_request, "this output needs each frame's start aligned to " +
                                                 std::to_string(align) +
                                                 " bytes; the output and its frame stride of " +
                                                 std::to_string(frame_stride) + " bytes are not");
  const int64_t count = state_->meta.frame_count;
  std::vector<request> order;
  order.reserve(indices.size());
  for (size_t k = 0; k < indices.size(); ++k) {
    const int64_t i = indices[k];
    if (i < 0 || i >= count)
      return refuse(video_status::out_of_range,
                    "frame " + std::to_string(i) + " is outside the video's " +
                        std::to_string(count) + " frames",
                    i);
    // In keyframe mode with key frames at 0 and 48, requests 50, 10, 55 become 48, 0, 48. A frame
    // past the index has no key frame entry, so it keeps its number and is reported as truncated
    // below.
    const bool keyed = state_->options.seek == seek_mode::keyframe && i < state_->index.size();
    order.push_back({keyed ? state_->index.key_frame[i] : i, k});
  }
  // Ascending order lets decoding move forward through the file and puts repeats side by side, so
  // the loop reaches each frame once.
  std::stable_sort(order.begin(), order.end(),
                   [](const request& a, const request& b) { return a.frame < b.frame; });
  const pipeline_settings settings = turned(s, *state_);
  auto* out = static_cast<uint8_t*>(dst);
  overlapped_pipeline& pipeline = state_->pipeline;
  // A failure stops the batch once the frame before it is written.
  const auto stop = [&](video_result failure) {
    // finish is called even though the batch has failed, and its own failure takes precedence
    // because it concerns work begun before this one.
    video_result earlier = pipeline.finish();
    return earlier.ok() ? failure : earlier;
  };
  // One frame gains nothing from the pool's hand-over.
  const bool overlap = order.size() > 1;
  const AVFrame* frame = nullptr;
  for (size_t k = 0; k < order.size(); ++k) {
    const int64_t i = order[k].frame;
    // A repeated frame skips the cursor: frame still points at the picture reached last, which is
    // processed again into its own slot.
    if (k == 0 || i != order[k - 1].frame) {
      // Since the order is ascending, every indexed frame of the request has been handed to the
      // pipeline before this can fail.
      if (i >= state_->index.size())
        return stop(refuse(video_status::truncated,
                           "frame " + std::to_string(i) +
                               " could not be produced: the file holds " +
                               std::to_string(state_->index.size()) + " of its frames",
                           i));
      if (video_result reached = state_->cursor->reach(i, frame); !reached.ok())
        return stop(reached);
    }
    uint8_t* slot = out + order[k].slot * frame_stride;
    video_result ran = overlap ? pipeline.start(*frame, i, settings, slot)
                               : pipeline.run_here(*frame, i, settings, slot);
    if (!ran.ok()) return stop(ran);
  }
  // A failure in work still under way shows up only here, so this result must be returned and not
  // dropped.
  return pipeline.finish();
}

// All times are converted before any decoding, so one bad time fails the call with nothing
// written.
video_result VideoReader::frames_at(const std::vector<double>& seconds, const pipeline_settings& s,
                                    void* dst, size_t frame_stride) {
  std::vector<int64_t> indices(seconds.size());
  for (size_t k = 0; k < seconds.size(); ++k)
    if (video_result at = index_at(seconds[k], indices[k]); !at.ok()) return at;
  return frames(indices, s, dst, frame_stride);
}

video_result VideoReader::seek_to(int64_t index) {
  if (!state_) return refuse(video_status::bad_request, "no video is open");
  // Equal to frame_count is allowed, and makes the following next() report the end. Only the
  // position changes here; decoding waits for that call.
  if (index < 0 || index > state_->meta.frame_count)
    return refuse(video_status::out_of_range,
                  "frame " + std::to_string(index) + " is outside the video's " +
                      std::to_string(state_->meta.frame_count) + " frames",
                  index);
  state_->next = index;
  return {};
}

video_result VideoReader::next(const pipeline_settings& s, void* dst, int64_t& index) {
  index = -1;
  if (!state_) return refuse(video_status::bad_request, "no video is open");
  if (state_->next >= state_->meta.frame_count)
    return refuse(video_status::end,
                  "no frame after the last, " + std::to_string(state_->meta.frame_count - 1));
  // Sequential reading visits every frame, whatever the seek mode.
  const seek_mode mode = std::exchange(state_->options.seek, seek_mode::exact);
  video_result read = frames({state_->next}, s, dst);
  state_->options.seek = mode;
  if (!read.ok()) return read;
  // The position advances only after success. After a failure index stays -1, and another call
  // tries the same frame again.
  index = state_->next++;
  return {};
}

}  // namespace Lumora::video
