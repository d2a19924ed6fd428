// The video reader on fuzzed files: the container is opened, its packets
// indexed, and frames decoded by random access, by time and in sequence.
// Checked: every refusal is a status with a reason (and names a frame inside
// the video when it is about one); the metadata lies within the reader's
// limits; each frame's output stays inside its slot (canaries beyond it, an
// inaccessible page after the last); and FFmpeg prints nothing.
//
// The input is the whole file, so real clips seed it as they are; the
// reader's settings come from a hash of the input.

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "video/video_reader.h"

using namespace lumora_fuzz;
using namespace Lumora;
using namespace Lumora::video;

// Absent outside the sanitizer builds (the replay test).
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace {

// Frames beyond this are opened and described but not decoded: a fuzzed
// header may claim 65535x65535, which would only measure the allocator.
constexpr int64_t MAX_DECODED_PIXELS = int64_t{4096} * 4096;
constexpr int SEQUENTIAL_FRAMES = 6;

uint64_t hash_of(const uint8_t* data, size_t size) {
  uint64_t h = 0xCBF29CE484222325u ^ size;
  const size_t ends = std::min<size_t>(size, 64);
  for (size_t k = 0; k < ends; ++k) h = (h ^ data[k]) * 0x100000001B3u;
  for (size_t k = size - ends; k < size; ++k) h = (h ^ data[k]) * 0x100000001B3u;
  return h;
}

pipeline_settings settings_of(uint64_t h) {
  pipeline_settings s;
  s.out_width = 8 + static_cast<int>(h % 29);
  s.out_height = 8 + static_cast<int>((h >> 5) % 23);
  s.rotate_degrees = 90 * static_cast<int>((h >> 10) & 3);
  s.mode = static_cast<scale_mode>((h >> 12) % 3);
  s.edge = (h >> 14) & 1 ? scaler_edge::extend : scaler_edge::compliant;
  switch ((h >> 15) & 3) {
    case 0: s.output = output_kind::rgb888; break;
    case 1: s.output = output_kind::planes; break;
    default:
      s.output = output_kind::tensor;
      s.tensor = {.dtype = (h >> 17) & 1 ? tensor_dtype::f32 : tensor_dtype::u8,
                  .layout = (h >> 18) & 1 ? tensor_layout::chw : tensor_layout::hwc};
  }
  return s;
}

// FFmpeg's messages, or anything else the reader would print, land in a
// scratch file while the reader runs; sanitizer reports go to the real
// standard error all the same.
class captured_stderr {
 public:
  captured_stderr() : path_(scratch_path("video_stderr")) {
    std::fflush(stderr);
    saved_ = dup(2);
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr || saved_ < 0) std::abort();
    dup2(fileno(f), 2);
    std::fclose(f);
    if (__sanitizer_set_report_fd != nullptr)
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved_)));
    report_file() = fdopen(saved_, "w");
  }
  ~captured_stderr() {
    std::fflush(stderr);
    dup2(saved_, 2);
    std::fclose(report_file());  // closes saved_
    report_file() = stderr;
    const std::vector<uint8_t> said = read_file(path_);
    if (!said.empty()) {
      std::fwrite(said.data(), 1, said.size(), stderr);
      fail("the reader printed the lines above", __FILE__, __LINE__);
    }
  }
  captured_stderr(const captured_stderr&) = delete;
  captured_stderr& operator=(const captured_stderr&) = delete;

 private:
  std::string path_;
  int saved_ = -1;
};

void check_metadata(const video_metadata& m) {
  FUZZ_CHECK(m.width >= 1 && m.width <= 65535 && m.height >= 1 && m.height <= 65535);
  FUZZ_CHECK(m.frame_count >= 0);
  FUZZ_CHECK(std::isfinite(m.average_fps) && m.average_fps >= 0);
  FUZZ_CHECK(std::isfinite(m.duration_seconds));
  FUZZ_CHECK(m.rotation_degrees % 90 == 0 && m.rotation_degrees >= 0 && m.rotation_degrees < 360);
  FUZZ_CHECK(!m.codec.empty());
}

// A refusal or a failure partway: a status, a reason, and no frame, or one
// at or before a frame asked for (its key frame, under keyframe seeking).
void check_failure(const video_result& r, const std::vector<int64_t>& asked) {
  FUZZ_CHECK(r.status != video_status::ok && !r.reason.empty());
  if (r.frame == -1) return;
  bool named = false;
  for (const int64_t i : asked) named = named || (r.frame >= 0 && r.frame <= i);
  FUZZ_CHECK(named);
}

// One slot per frame asked for, each followed by canaries up to the next
// slot's alignment, the last flush with an inaccessible page.
void read_frames(VideoReader& reader, const std::vector<int64_t>& indices,
                 const pipeline_settings& s, size_t bytes) {
  const size_t stride = round_up(bytes + 1, 128);
  guarded_block out(stride * indices.size() - (stride - bytes));
  const video_result r = reader.frames(indices, s, out.data(), stride);
  if (!r.ok()) check_failure(r, indices);
  FUZZ_CHECK(out.outside_intact());
  for (size_t k = 0; k + 1 < indices.size(); ++k)
    for (size_t b = bytes; b < stride; ++b) FUZZ_CHECK_EQ(out.data()[k * stride + b], CANARY);
}

void decode(VideoReader& reader, const pipeline_settings& s, uint64_t h) {
  size_t bytes = 0;
  if (const video_result checked = reader.check(s, bytes); !checked.ok()) {
    check_failure(checked, {});
    return;
  }
  FUZZ_CHECK(bytes > 0);
  const int64_t n = reader.metadata().frame_count;
  const int64_t last = std::max<int64_t>(n - 1, 0);
  // Out of order, repeated, and one past the end.
  const auto any = static_cast<int64_t>(h % (static_cast<uint64_t>(n) + 1));
  read_frames(reader, {last, 0, last / 2, any, 0}, s, bytes);
  read_frames(reader, {n}, s, bytes);
  int64_t at = -1;
  if (reader.index_at(reader.metadata().duration_seconds / 2, at).ok()) {
    FUZZ_CHECK(at >= 0 && at < std::max<int64_t>(n, 1));
    FUZZ_CHECK(reader.key_frame_of(at) <= at);
  }
  guarded_block frame(bytes);
  for (int k = 0; k < SEQUENTIAL_FRAMES; ++k) {
    int64_t index = -1;
    const video_result r = reader.next(s, frame.data(), index);
    if (!r.ok()) {
      check_failure(r, {k});
      break;
    }
    FUZZ_CHECK_EQ(index, k);
    FUZZ_CHECK(frame.outside_intact());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch_path("video");
  write_file(path, data, size);
  const uint64_t h = hash_of(data, size);
  reader_options options;
  options.decode_threads = 1;  // one thread: a finding replays as it happened
  options.seek = (h >> 20) & 1 ? seek_mode::keyframe : seek_mode::exact;
  options.apply_rotation = (h >> 21) & 1;

  const captured_stderr quiet;
  VideoReader reader;
  const video_result opened = reader.open(path, options);
  if (!opened.ok()) {
    check_failure(opened, {});
    FUZZ_CHECK(!reader.is_open());
    return 0;
  }
  check_metadata(reader.metadata());
  const video_metadata& m = reader.metadata();
  if (int64_t{m.width} * m.height <= MAX_DECODED_PIXELS) decode(reader, settings_of(h), h);
  return 0;
}
