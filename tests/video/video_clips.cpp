/*
 * Makes the test clips with ffmpeg when they are first asked for, and decodes them with plain
 * libavcodec calls as a reference. clip() looks in a folder named after a hash of all recipes and
 * calls make() for a missing file, which may call clip() again for its input. decode_in_order()
 * sends the packets from first to last through one decoder and each picture through a
 * FramePipeline, keeping its bytes and its key frame's number. A clip that cannot be made gives an
 * empty path, and a file that cannot be opened gives no frames.
 */
#include "video/video_clips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace Lumora::video::test {

namespace {

// on is the output frame number, so each frame has its own crop: frame 10 has zoom 1.04, x 20 and
// y 10.
const std::string pan_zoom = "-loop 1 -i " LUMORA_SAMPLE_PHOTO
                             " -vf \"zoompan=z='1+0.004*on':x='on*2':y='on':d=1:s=320x180:fps=30\"";
// Key frames are at most 30 frames apart, and B-frames make the decoding order differ from the
// display order.
const std::string h264 = " -c:v libx264 -preset veryfast -g 30 -bf 2 -an";

// Each clip's ffmpeg arguments after -y; earlier clips are the inputs of
// later ones.
const std::map<std::string, std::string>& recipes() {
  // +faststart puts base.mp4's index before its pictures, which the truncation and corruption
  // tests rely on. -c copy keeps the coded pictures, so the copies can be compared with base.mp4's
  // frames.
  static const std::map<std::string, std::string> r = {
      {"base.mp4", pan_zoom + " -frames:v 90" + h264 + " -pix_fmt yuv420p -movflags +faststart"},
      {"full.mp4", pan_zoom + " -frames:v 45" + h264 + " -pix_fmt yuvj420p"},
      {"yuv444.mp4", pan_zoom + " -frames:v 40" + h264 + " -pix_fmt yuv444p"},
      {"ten_bit.mp4", pan_zoom + " -frames:v 40" + h264 + " -pix_fmt yuv420p10le"},
      {"yuv422_10.mp4", pan_zoom + " -frames:v 5" + h264 + " -pix_fmt yuv422p10le"},
      {"rotated.mp4", "-i base.mp4 -c copy -metadata:s:v:0 rotate=90"},
      {"base.mkv", "-i base.mp4 -c copy"},
      {"audio.m4a", "-f lavfi -i sine=frequency=440:duration=1 -c:a aac"},
  };
  return r;
}

// One folder per set of recipes, so a changed recipe never finds the clips
// an older one made.
std::string clip_dir() {
  std::string all;
  for (const auto& [name, recipe] : recipes()) all += name + '\n' + recipe + '\n';
  const std::string dir =
      std::string(LUMORA_VIDEO_CLIP_DIR) + "/" + std::to_string(std::hash<std::string>{}(all));
  std::filesystem::create_directories(dir);
  return dir;
}

bool make(const std::string& dir, const std::string& name) {
  const auto recipe = recipes().find(name);
  if (recipe == recipes().end()) return false;
  // A recipe that reads another clip needs that clip listed here. In name order base.mkv comes
  // before base.mp4, so its input may not exist yet.
  for (const char* input : {"base.mp4"})
    if (recipe->second.find(std::string("-i ") + input) != std::string::npos) clip(input);
  // base.mp4 is first written as base.mp4.part.mp4, keeping the extension by which ffmpeg chooses
  // the container. The rename follows only on success, so clip() can take an existing file as
  // complete.
  const std::string tmp = name + ".part." + name.substr(name.rfind('.') + 1);
  const std::string command = "cd '" + dir + "' && ffmpeg -nostdin -loglevel error -y " +
                              recipe->second + " " + tmp + " && mv " + tmp + " " + name;
  return std::system(command.c_str()) == 0;
}

// The clips' decoder formats.
pixel_format layout_of(AVPixelFormat format) {
  // yuv420p and yuvj420p share the i420 layout, and their range is set separately in
  // decode_in_order().
  switch (format) {
    case AV_PIX_FMT_YUV444P: return pixel_format::i444;
    case AV_PIX_FMT_YUV420P10LE: return pixel_format::i010;
    default: return pixel_format::i420;
  }
}

}  // namespace

std::string clip(const std::string& name) {
  const std::string dir = clip_dir();
  const std::string path = dir + "/" + name;
  if (!std::filesystem::exists(path) && !make(dir, name)) return "";
  return path;
}

std::vector<std::string> clip_names() {
  std::vector<std::string> names;
  for (const auto& [name, recipe] : recipes()) names.push_back(name);
  return names;
}

reference_frames decode_in_order(const std::string& path, const pipeline_settings& s) {
  reference_frames out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodecParameters* par = format->streams[stream]->codecpar;
  AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
  avcodec_parameters_to_context(codec, par);
  // Has to be set before avcodec_open2(), which starts the decoder with it.
  codec->thread_count = 1;
  avcodec_open2(codec, codec->codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t key = 0;
  const auto take = [&] {
    // One packet may release no picture or several, so this takes all that are ready, in display
    // order.
    while (avcodec_receive_frame(codec, frame) == 0) {
      frame_view v;
      v.format = layout_of(static_cast<AVPixelFormat>(frame->format));
      v.width = frame->width;
      v.height = frame->height;
      for (int k = 0; k < 3; ++k) {
        v.planes[k] = frame->data[k];
        v.strides[k] = frame->linesize[k];
      }
      v.matrix = LUMORA_YUV_BT601;  // the clips' size, untagged
      v.range = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P
                    ? LUMORA_YUV_FULL
                    : LUMORA_YUV_LIMITED;
      FramePipeline pipeline;
      const pipeline_result checked = FramePipeline::check(v, s);
      std::vector<uint8_t> bytes(checked.output_bytes);
      const pipeline_result run = pipeline.run(v, s, bytes.data());
      // A frame that fails keeps its place with empty bytes, so positions remain frame numbers.
      if (!run.ok()) bytes.clear();
      // Read before the push, the size is this frame's own number.
      if (frame->key_frame) key = static_cast<int64_t>(out.bytes.size());
      out.bytes.push_back(std::move(bytes));
      out.key_frame.push_back(key);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    take();
  }
  // The null packet makes the decoder give up the pictures it still holds for reordering; without
  // it the last frames would be lost.
  avcodec_send_packet(codec, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return out;
}

}  // namespace Lumora::video::test
