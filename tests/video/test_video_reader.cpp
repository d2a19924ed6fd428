/*
 * Compares the frames a VideoReader delivers, byte for byte, with the same clip decoded straight
 * through by decode_in_order. The fixture decodes base.mp4 once into base_, whose frame bytes give
 * the expected pixels and whose key-frame numbers give the expected seek targets and decoding
 * cost. Tests open a reader on a cached clip, ask for frames in order, by index or by time, and
 * check the slots of one output array. Others open damaged or unsuitable files and check the
 * status, the reason and what was written. Both sides must use equal pipeline settings, or the
 * bytes cannot match.
 */
#include <gtest/gtest.h>
#include <lumora/video/video_reader.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "video/video_clips.h"

namespace Lumora::video {
namespace {

using test::clip;
using test::decode_in_order;
using test::reference_frames;

// uint8 HWC tensors: frames of any size lie back to back in one array.
pipeline_settings small_rgb(int w = 64, int h = 48) {
  // A frame takes w * h * 3 bytes with no row padding, 64 * 48 * 3 = 9216 at the default size, so
  // slot k starts at k * 9216.
  pipeline_settings s;
  s.out_width = w;
  s.out_height = h;
  s.output = output_kind::tensor;
  s.tensor.dtype = tensor_dtype::u8;
  s.tensor.layout = tensor_layout::hwc;
  return s;
}

// Holds one reference decode of base.mp4 for all its tests, which only read it. A test that uses
// another clip's pixels or other settings has to decode its own reference.
class VideoReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // clip() makes the file if it is not there yet. If that fails the path is empty, the decode
    // returns no frames, and SetUp reports it before a test can index into base_.
    base_ = new reference_frames(decode_in_order(clip("base.mp4"), small_rgb()));
  }
  static void TearDownTestSuite() { delete base_; }

  void SetUp() override {
    ASSERT_FALSE(clip("base.mp4").empty()) << "ffmpeg could not make the clips";
    ASSERT_EQ(base_->bytes.size(), 90u);
  }

  // Reads the batch in one call and compares each slot with the reference
  // frame expected there.
  static void expect_batch(VideoReader& reader, const std::vector<int64_t>& indices,
                           const std::vector<int64_t>& expected) {
    // The expected frames are passed separately from the requested ones because keyframe seeking
    // delivers a different frame from the one asked for.
    const size_t bytes = base_->bytes[0].size();
    // The fill value makes a slot the reader never wrote differ from its reference frame.
    std::vector<uint8_t> out(indices.size() * bytes, 0xA5);
    const video_result read = reader.frames(indices, small_rgb(), out.data());
    // A fatal assertion leaves this helper only, so the calling test goes on with its next batch.
    ASSERT_TRUE(read.ok()) << read.reason;
    for (size_t k = 0; k < indices.size(); ++k)
      EXPECT_EQ(0, std::memcmp(out.data() + k * bytes, base_->bytes[expected[k]].data(), bytes))
          << "slot " << k << ", frame " << indices[k];
  }

  static reference_frames* base_;
};

reference_frames* VideoReaderTest::base_ = nullptr;

// Run first, alone: the clips the other tests share.
TEST(VideoClips, AllMade) {
  for (const std::string& name : test::clip_names()) EXPECT_FALSE(clip(name).empty()) << name;
}

TEST_F(VideoReaderTest, MetadataOfKnownClips) {
  struct known {
    const char* name;
    int64_t frames;
    const char* pixel_format;
    yuv_range_t range;
    int rotation;
    bool indexed;
  };
  // The Matroska copy has the same 90 frames but must say that its count does not come from an
  // index. The rotated clip is tagged 90 and reports 270.
  for (const known& k : {known{"base.mp4", 90, "yuv420p", LUMORA_YUV_LIMITED, 0, true},
                         known{"full.mp4", 45, "yuvj420p", LUMORA_YUV_FULL, 0, true},
                         known{"rotated.mp4", 90, "yuv420p", LUMORA_YUV_LIMITED, 270, true},
                         known{"base.mkv", 90, "yuv420p", LUMORA_YUV_LIMITED, 0, false}}) {
    SCOPED_TRACE(k.name);
    VideoReader reader;
    ASSERT_TRUE(reader.open(clip(k.name)).ok());
    const video_metadata& m = reader.metadata();
    EXPECT_EQ(m.frame_count, k.frames);
    EXPECT_EQ(m.frame_count_indexed, k.indexed);
    EXPECT_DOUBLE_EQ(m.average_fps, 30.0);
    // 45 frames at 30 fps must report 1.5 s, and 90 frames 3 s, to within a millisecond.
    EXPECT_NEAR(m.duration_seconds, k.frames / 30.0, 1e-3);
    // Width and height are those of the stored picture: the rotated clip also reports 320x180, not
    // 180x320.
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 180);
    EXPECT_EQ(m.codec, "h264");
    EXPECT_EQ(m.pixel_format, k.pixel_format);
    EXPECT_EQ(m.range, k.range);
    EXPECT_EQ(m.rotation_degrees, k.rotation);
  }
}

TEST_F(VideoReaderTest, SequentialFramesEqualAnInOrderDecode) {
  // Both thread settings must give the same frames in the same order.
  for (int threads : {1, 0}) {
    VideoReader reader;
    ASSERT_TRUE(reader.open(clip("base.mp4"), {threads, seek_mode::exact, true}).ok());
    std::vector<uint8_t> out(base_->bytes[0].size());
    // Starting at -1 means a first call that leaves index unset fails the comparison with 0.
    int64_t index = -1;
    for (int64_t i = 0; i < 90; ++i) {
      const video_result read = reader.next(small_rgb(), out.data(), index);
      ASSERT_TRUE(read.ok()) << i << ": " << read.reason;
      ASSERT_EQ(index, i);
      ASSERT_EQ(out, base_->bytes[i]) << "frame " << i << ", threads " << threads;
    }
    // Frame 89 was the last, so the 91st call must report the end as a status of its own.
    EXPECT_EQ(reader.next(small_rgb(), out.data(), index).status, video_status::end);
  }
}

TEST_F(VideoReaderTest, BatchesInTheCallersOrderForBothSeekModes) {
  const std::vector<std::vector<int64_t>> batches = {
      {3, 17, 29, 30, 31, 58, 61, 89},     // sorted, across group boundaries
      {88, 2, 45, 45, 0, 31, 60, 7},       // unsorted, with a repeat
      {89, 75, 59, 44, 30, 29, 14, 1, 0},  // backwards
  };
  for (const auto& [name, mode] :
       {std::pair{"base.mp4", seek_mode::exact}, std::pair{"base.mp4", seek_mode::keyframe},
        std::pair{"base.mkv", seek_mode::exact}}) {
    SCOPED_TRACE(name);
    VideoReader reader;
    ASSERT_TRUE(reader.open(clip(name), {1, mode, true}).ok());
    // One reader serves all the batches, so each starts from wherever the previous one left the
    // decoder. The second batch, for instance, opens with frame 88 just after 61 and 89 were read.
    for (const auto& batch : batches) {
      std::vector<int64_t> expected;
      // In keyframe mode a request yields the key frame at or before it: with keys at 0, 30 and
      // 60, asking for 45 expects frame 30. key_frame_of must name that same frame in both modes.
      for (int64_t i : batch)
        expected.push_back(mode == seek_mode::exact ? i : base_->key_frame[i]);
      for (int64_t i : batch) EXPECT_EQ(reader.key_frame_of(i), base_->key_frame[i]);
      expect_batch(reader, batch, expected);
    }
  }
}

TEST_F(VideoReaderTest, OtherDecoderFormatsReadInPlace) {
  // These clips have 40 frames, so 39 is the highest valid index.
  const std::vector<int64_t> batch = {33, 4, 0, 31, 17, 39};
  for (const char* name : {"yuv444.mp4", "ten_bit.mp4"}) {
    SCOPED_TRACE(name);
    // The reference comes from the same clip, since its decoded pixels need not equal those of
    // base.mp4.
    const reference_frames want = decode_in_order(clip(name), small_rgb());
    ASSERT_EQ(want.bytes.size(), 40u);
    VideoReader reader;
    ASSERT_TRUE(reader.open(clip(name)).ok());
    const size_t bytes = want.bytes[0].size();
    std::vector<uint8_t> out(batch.size() * bytes);
    const video_result read = reader.frames(batch, small_rgb(), out.data());
    ASSERT_TRUE(read.ok()) << read.reason;
    for (size_t k = 0; k < batch.size(); ++k)
      EXPECT_EQ(0, std::memcmp(out.data() + k * bytes, want.bytes[batch[k]].data(), bytes)) << k;
  }
}

// Ascending frames cost the frames from each one's key frame up to it,
// each decoded once.
TEST_F(VideoReaderTest, SortedBatchDecodesEachFrameOnce) {
  const std::vector<std::vector<int64_t>> batches = {
      {3, 17, 29, 31, 58}, {3, 58}, {40, 41, 89}, {29, 30}, {0, 89}};
  for (const char* name : {"base.mp4", "base.mkv"})
    for (const auto& batch : batches) {
      SCOPED_TRACE(name);
      // Marking frames instead of adding up ranges counts shared ones once. With keys at 0, 30 and
      // 60, {40, 41, 89} needs 30 to 41 and 60 to 89, so 12 + 30 = 42 decodes.
      std::vector<bool> needed(90, false);
      for (int64_t t : batch)
        for (int64_t i = base_->key_frame[t]; i <= t; ++i) needed[i] = true;
      // A new reader for each batch keeps earlier decodes out of frames_decoded().
      VideoReader reader;
      ASSERT_TRUE(reader.open(clip(name), {1, seek_mode::exact, true}).ok());
      std::vector<uint8_t> out(batch.size() * base_->bytes[0].size());
      ASSERT_TRUE(reader.frames(batch, small_rgb(), out.data()).ok());
      EXPECT_EQ(reader.frames_decoded(), std::count(needed.begin(), needed.end(), true))
          << "batch from " << batch.front() << " to " << batch.back();
    }
}

TEST_F(VideoReaderTest, FramesAtTimesAreTheFramesShown) {
  VideoReader reader;
  ASSERT_TRUE(reader.open(clip("base.mp4")).ok());
  const std::vector<double> times = {0.0, 0.02, 1.0, 1.5, 2.999, 0.5};
  std::vector<int64_t> shown;  // 30 frames a second from 0
  // A frame is shown from its start until the next one's: 0.02 * 30 = 0.6 gives frame 0 and 2.999
  // * 30 = 89.97 gives 89. The small addend keeps a product that rounds to just under a whole
  // number from dropping a frame.
  for (double t : times) shown.push_back(static_cast<int64_t>(t * 30 + 1e-9));
  const size_t bytes = base_->bytes[0].size();
  std::vector<uint8_t> out(times.size() * bytes);
  const video_result read = reader.frames_at(times, small_rgb(), out.data());
  ASSERT_TRUE(read.ok()) << read.reason;
  for (size_t k = 0; k < times.size(); ++k)
    EXPECT_EQ(0, std::memcmp(out.data() + k * bytes, base_->bytes[shown[k]].data(), bytes)) << k;
  // The end is exclusive: frame 89 is shown until 3.0 s, so 3.0 itself is refused. 1e300 must be
  // refused too, as its frame number would not fit an int64_t.
  for (double t : {-0.1, 3.0, 1e300})
    EXPECT_EQ(reader.frames_at({t}, small_rgb(), out.data()).status, video_status::out_of_range);
}

TEST_F(VideoReaderTest, TensorBatchFillsEachFramesSlotInPlace) {
  pipeline_settings s = small_rgb();
  s.output = output_kind::tensor;
  s.tensor.dtype = tensor_dtype::f32;
  s.tensor.layout = tensor_layout::chw;
  const reference_frames want = decode_in_order(clip("base.mp4"), s);
  VideoReader reader;
  ASSERT_TRUE(reader.open(clip("base.mp4")).ok());
  size_t bytes = 0;
  // check() reports the bytes of one frame, here 3 * 64 * 48 * 4 = 36864, which makes the stride
  // below 36928.
  ASSERT_TRUE(reader.check(s, bytes).ok());
  ASSERT_EQ(bytes, 3u * 64 * 48 * sizeof(float));
  const size_t stride = bytes + 64;  // a gap the reader must leave alone
  std::vector<uint8_t> out(3 * stride, 0x5A);
  ASSERT_TRUE(reader.frames({40, 5, 70}, s, out.data(), stride).ok());
  const int64_t order[] = {40, 5, 70};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(0, std::memcmp(out.data() + k * stride, want.bytes[order[k]].data(), bytes));
    // The gap after each slot must keep its fill, the last one included.
    for (size_t b = bytes; b < stride; ++b) ASSERT_EQ(out[k * stride + b], 0x5A);
  }
}

TEST_F(VideoReaderTest, DisplayRotationAppliedUnlessIgnored) {
  // The clip's tag of 90 is stored as a matrix turning 90 degrees
  // counter-clockwise, which ffmpeg itself shows turned 270 clockwise.
  pipeline_settings turned = small_rgb(48, 64);
  turned.rotate_degrees = 270;
  const reference_frames want = decode_in_order(clip("base.mp4"), turned);
  std::vector<uint8_t> out(want.bytes[0].size());
  VideoReader reader;
  ASSERT_TRUE(reader.open(clip("rotated.mp4")).ok());
  ASSERT_TRUE(reader.frames({12}, small_rgb(48, 64), out.data()).ok());
  EXPECT_EQ(out, want.bytes[12]);

  VideoReader plain;
  // The last option turns the display rotation off. The clip is a stream copy of base.mp4, so its
  // unrotated frames must equal base_.
  ASSERT_TRUE(plain.open(clip("rotated.mp4"), {0, seek_mode::exact, false}).ok());
  out.resize(base_->bytes[12].size());
  ASSERT_TRUE(plain.frames({12}, small_rgb(), out.data()).ok());
  EXPECT_EQ(out, base_->bytes[12]);
}

// Writes next to the cached clips and replaces a file of that name. The temporary stream closes at
// the end of its statement, so the bytes are in the file before the path is returned.
std::string write_file(const std::string& name, const std::string& bytes) {
  const std::string path = std::filesystem::path(clip("base.mp4")).parent_path() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string head_of(const std::string& path, double fraction) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The byte count rounds down, and a fraction of 1.0 returns the whole file.
  return bytes.substr(0, static_cast<size_t>(bytes.size() * fraction));
}

TEST_F(VideoReaderTest, OpenRefusalsNameTheirReason) {
  struct refusal {
    std::string path;
    video_status status;
    const char* words;
  };
  // The y4m frame is complete, so only its width is at fault: 70000 * 2 luma bytes plus two chroma
  // rows of 35000 make 70000 * 3.
  const std::vector<refusal> cases = {
      {clip("base.mp4") + ".missing", video_status::not_found, "cannot open"},
      {write_file("empty.mp4", ""), video_status::not_video, "is empty"},
      {write_file("text.mp4", "not a video, only words\n"), video_status::not_video,
       "not a media file"},
      {clip("audio.m4a"), video_status::not_video, "no video stream (streams: audio)"},
      // A raw 4:2:0 stream whose header declares one frame 70000 pixels wide.
      {write_file("wide.y4m",
                  "YUV4MPEG2 W70000 H2 F30:1 C420jpeg\nFRAME\n" + std::string(70000 * 3, '\0')),
       video_status::too_large, "70000x2 are outside 1x1 to 65535x65535"},
  };
  for (const refusal& c : cases) {
    VideoReader reader;
    const video_result opened = reader.open(c.path);
    EXPECT_EQ(opened.status, c.status) << c.path << ": " << opened.reason;
    EXPECT_NE(opened.reason.find(c.words), std::string::npos) << opened.reason;
    // A refused open must leave the reader closed.
    EXPECT_FALSE(reader.is_open());
  }
}

TEST_F(VideoReaderTest, RequestRefusalsWriteNothing) {
  VideoReader reader;
  ASSERT_TRUE(reader.open(clip("base.mp4")).ok());
  std::vector<uint8_t> out(2 * base_->bytes[0].size(), 0x33);
  // Frame 5 is valid, but the whole batch must be checked before its slot is written.
  const video_result outside = reader.frames({5, 90}, small_rgb(), out.data());
  EXPECT_EQ(outside.status, video_status::out_of_range);
  EXPECT_EQ(outside.frame, 90);
  EXPECT_NE(outside.reason.find("frame 90 is outside the video's 90 frames"), std::string::npos);
  EXPECT_EQ(reader.frames({-1}, small_rgb(), out.data()).status, video_status::out_of_range);
  EXPECT_EQ(reader.frames({1}, small_rgb(0, 48), out.data()).status, video_status::bad_request);
  // A stride of 10 is shorter than the 9216 bytes of a frame, so slots would overlap.
  EXPECT_EQ(reader.frames({1, 2}, small_rgb(), out.data(), 10).status, video_status::bad_request);
  pipeline_settings rows = small_rgb();
  rows.output = output_kind::rgb888;  // rows start 128-byte aligned
  // Picks an offset that is sure to break the alignment: 1 if the buffer happens to be aligned,
  // otherwise 0.
  const auto misaligned = reinterpret_cast<uintptr_t>(out.data()) % 128 == 0 ? 1 : 0;
  EXPECT_EQ(reader.frames({1}, rows, out.data() + misaligned).status, video_status::bad_request);
  for (uint8_t b : out) ASSERT_EQ(b, 0x33);

  VideoReader unread;
  // Opening this clip succeeds, and the refusal comes with the first read, naming the pixel
  // format.
  ASSERT_TRUE(unread.open(clip("yuv422_10.mp4")).ok());
  const video_result refused = unread.frames({0}, small_rgb(), out.data());
  EXPECT_EQ(refused.status, video_status::unsupported);
  EXPECT_NE(refused.reason.find("yuv422p10le"), std::string::npos) << refused.reason;
}

TEST_F(VideoReaderTest, TruncatedStreamYieldsItsFramesThenNamesTheFirstMissing) {
  // base.mp4 keeps its index at the front, so the first 60 percent of the file still announces all
  // 90 frames while the later pictures are gone.
  const std::string cut = write_file("cut.mp4", head_of(clip("base.mp4"), 0.6));
  VideoReader reader;
  ASSERT_TRUE(reader.open(cut).ok());
  EXPECT_EQ(reader.metadata().frame_count, 90);
  const size_t bytes = base_->bytes[0].size();
  std::vector<int64_t> all(90);
  for (int64_t i = 0; i < 90; ++i) all[i] = i;
  std::vector<uint8_t> out(90 * bytes);
  const video_result read = reader.frames(all, small_rgb(), out.data());
  ASSERT_EQ(read.status, video_status::truncated) << read.reason;
  ASSERT_GT(read.frame, 0);
  ASSERT_LT(read.frame, 90);
  EXPECT_NE(read.reason.find("frame " + std::to_string(read.frame) + " could not be produced"),
            std::string::npos)
      << read.reason;
  // The batch is 0 to 89 in order, so slot numbers equal frame numbers, and each slot before the
  // missing frame must already hold its picture.
  for (int64_t i = 0; i < read.frame; ++i)
    ASSERT_EQ(0, std::memcmp(out.data() + i * bytes, base_->bytes[i].data(), bytes)) << i;
}

TEST_F(VideoReaderTest, CorruptStreamGivesFramesOrAStatusNeverACrash) {
  std::string bytes = head_of(clip("base.mp4"), 1.0);
  // Garbage over the middle third of the pictures (the index is at the front).
  for (size_t k = bytes.size() / 3; k < 2 * bytes.size() / 3; k += 7) bytes[k] ^= 0x5C;
  VideoReader reader;
  ASSERT_TRUE(reader.open(write_file("corrupt.mp4", bytes)).ok());
  std::vector<uint8_t> out(base_->bytes[0].size());
  // Reading one frame per call lets the loop go on past a frame that fails. A frame that decodes
  // is accepted whatever its pixels, and a failure must name the frame asked for.
  for (int64_t i = 0; i < 90; ++i) {
    const video_result read = reader.frames({i}, small_rgb(), out.data());
    if (!read.ok()) {
      EXPECT_EQ(read.status, video_status::truncated) << read.reason;
      EXPECT_EQ(read.frame, i);
    }
  }
  // The frames before the damage are intact.
  ASSERT_TRUE(reader.frames({0}, small_rgb(), out.data()).ok());
  // This read comes after any failures in the loop, so the reader must still be able to go back to
  // the start.
  EXPECT_EQ(out, base_->bytes[0]);
}

}  // namespace
}  // namespace Lumora::video
