/*
 * Runs a video's chosen frames through the pipeline and writes them as one .npy stack or as
 * numbered images. run_video checks the options before it opens the file, then uses the video's
 * metadata to settle the output size and the list of frame indices. Both writers pull their frames
 * from each_frame, which decodes in chunks into one reused buffer and hands each frame to a
 * callback. An exit code travels back up through every level: 0 goes on, and anything else ends
 * the run.
 */
#include "video_command.h"

#include <lumora/video/video_reader.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "io/image_file.h"
#include "io/npy_file.h"
#include "same_file.h"
#include "stop_request.h"
#include "tensor_options.h"
#include "tool_errors.h"

namespace lumora_tool {

using Lumora::video::video_result;
using Lumora::video::video_status;
using Lumora::video::VideoReader;

namespace {

// Frames decoded per call: a batch decodes each group of pictures once, and
// a stop is seen between batches.
constexpr size_t CHUNK = 16;
// The most frames --fps may pick.
constexpr int64_t MAX_FPS_FRAMES = 1000000;

// Asking for something outside the video counts as a usage error, and a failed or unsupported
// request as a processing error. Statuses not listed are blamed on the file.
int exit_code_of(video_status status) {
  switch (status) {
    case video_status::out_of_range: return EXIT_USAGE;
    case video_status::bad_request:
    case video_status::failed: return EXIT_PROCESSING;
    default: return EXIT_FILE;
  }
}

// Returns the code it was given, so a caller can print and leave in one statement. An empty `what`
// drops the "name: " prefix, for messages that already name their subject.
int report(const std::string& what, const std::string& error, int code) {
  std::fprintf(stderr, "lumora: %s%s%s\n", what.c_str(), what.empty() ? "" : ": ", error.c_str());
  return code;
}

const char* matrix_name(Lumora::yuv_matrix_t m) {
  return m == Lumora::LUMORA_YUV_BT709 ? "bt709" : "bt601";
}

int print_info(const VideoReader& reader, const std::string& path) {
  const Lumora::video::video_metadata& m = reader.metadata();
  std::printf(
      "%s\n  frames %lld (%s)\n  fps %.3f\n  duration %.3f s\n  size %dx%d\n  codec %s\n"
      "  pixel format %s\n  matrix %s\n  range %s\n  rotation %d\n",
      path.c_str(), static_cast<long long>(m.frame_count),
      m.frame_count_indexed ? "indexed" : "counted", m.average_fps, m.duration_seconds, m.width,
      m.height, m.codec.c_str(), m.pixel_format.c_str(), matrix_name(m.matrix),
      m.range == Lumora::LUMORA_YUV_FULL ? "full" : "limited", m.rotation_degrees);
  return 0;
}

// The frames asked for, in the order asked; all of them by default.
video_result selection(const VideoReader& reader, const video_io& io,
                       std::vector<int64_t>& indices) {
  const Lumora::video::video_metadata& m = reader.metadata();
  // The explicit list wins, then --times or --fps, then --every. The list is passed on as typed,
  // with its order and repeats kept and no range check here.
  if (!io.frames.empty()) {
    indices = io.frames;
    return {};
  }
  std::vector<double> times = io.times;
  if (io.fps > 0) {
    // Far above the video's own rate --fps only repeats frames; past this
    // many it would fill the memory with their list before anything is read.
    const double picked = std::ceil(m.duration_seconds * io.fps);
    // Compared as a double before any conversion, so even a huge product is refused cleanly and
    // not cast to an integer it would not fit.
    if (picked > static_cast<double>(MAX_FPS_FRAMES)) {
      char why[128];
      std::snprintf(why, sizeof why, "--fps %g over the video's %.3f s picks more than %lld frames",
                    io.fps, m.duration_seconds, static_cast<long long>(MAX_FPS_FRAMES));
      return {video_status::out_of_range, why, -1};
    }
    // Each time is computed from k and not by adding up steps, so rounding errors do not build up
    // over a long video. For 2 s at --fps 2 the times are 0, 0.5, 1 and 1.5; the end itself is
    // left out.
    for (int64_t k = 0; k / io.fps < m.duration_seconds; ++k) times.push_back(k / io.fps);
  }
  if (!times.empty()) {
    // Sized first because index_at writes each answer into its own slot. Slot k belongs to time k,
    // so neighbouring times that fall on the same frame give repeated indices, and the first time
    // refused ends the selection.
    indices.resize(times.size());
    for (size_t k = 0; k < times.size(); ++k)
      if (video_result at = reader.index_at(times[k], indices[k]); !at.ok()) return at;
    return {};
  }
  // Zero means --every was not given and takes every frame. With 10 frames, --every 4 picks 0, 4
  // and 8.
  const int64_t step = io.every > 0 ? io.every : 1;
  for (int64_t i = 0; i < m.frame_count; i += step) indices.push_back(i);
  return {};
}

// The displayed size when --size is not given.
Lumora::pipeline_settings sized(const Lumora::pipeline_settings& s, const VideoReader& reader,
                                bool rotated) {
  const Lumora::video::video_metadata& m = reader.metadata();
  // A quarter turn either way swaps the sides: 1920x1080 stored with a rotation of 90 or -90 is
  // fitted as 1080x1920. A half turn leaves them alone. `rotated` has to agree with the rotation
  // option given to the reader, or the size would be worked out for the wrong shape.
  const bool sideways = rotated && m.rotation_degrees % 180 != 0;
  return for_input(s, sideways ? m.height : m.width, sideways ? m.width : m.height);
}

// A counter on standard error that rewrites its own line with a carriage return. It stays silent
// when standard error is not a terminal, so logs do not fill up with it, and its clock starts when
// the object is made.
class progress_line {
 public:
  explicit progress_line(size_t total) : total_(total), shown_(isatty(2) != 0) {}
  // After the first second, twice a second, on a terminal.
  void update(size_t done) {
    if (!shown_) return;
    const double t = seconds();
    if (t < 1.0 || t - last_ < 0.5) return;
    last_ = t;
    std::fprintf(stderr, "\r%zu of %zu frames, %.1f s", done, total_, t);
    printed_ = true;
  }
  void finish() {
    // Ends the line only if one was drawn, so a short run leaves no blank line behind.
    if (printed_) std::fprintf(stderr, "\n");
  }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  size_t total_;
  bool shown_;
  bool printed_ = false;
  double last_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Decodes the indices chunk by chunk into `buffer`, handing each frame's
// bytes to `take(position, bytes)`; false stops. Returns the exit code.
template <typename Take>
int each_frame(VideoReader& reader, const std::vector<int64_t>& indices,
               const Lumora::pipeline_settings& s, size_t frame_bytes, const std::string& input,
               Take take) {
  // Room for a full chunk, allocated once and overwritten by each batch. The pointer given to
  // `take` is therefore good only during that call, and a callback that wants to keep the bytes
  // must copy them.
  std::vector<uint8_t> buffer(CHUNK * frame_bytes);
  progress_line progress(indices.size());
  for (size_t first = 0; first < indices.size(); first += CHUNK) {
    // A stop returns a nonzero code, which keeps write_stack from reaching its commit. The test
    // comes before each chunk, so a batch already being decoded is finished first.
    if (stop_signal() != 0) return EXIT_FILE;
    // The last chunk may be short: 40 indices are read as 16, 16 and 8.
    const size_t n = std::min(CHUNK, indices.size() - first);
    const std::vector<int64_t> chunk(indices.begin() + first, indices.begin() + first + n);
    if (video_result read = reader.frames(chunk, s, buffer.data()); !read.ok())
      return report(input, read.reason, exit_code_of(read.status));
    // `take` gets the position in the selection, not the frame number. With --frames 30,10 it sees
    // 0 for frame 30 and 1 for frame 10.
    for (size_t k = 0; k < n; ++k)
      if (const int rc = take(first + k, buffer.data() + k * frame_bytes); rc != 0) return rc;
    progress.update(first + n);
  }
  progress.finish();
  return 0;
}

int write_stack(VideoReader& reader, const std::vector<int64_t>& indices,
                const Lumora::pipeline_settings& s, size_t frame_bytes, const video_io& io) {
  std::string error;
  // Checked before the output is opened, so a stack that is too large is refused without touching
  // the disk or decoding anything.
  if (!check_tensor_bytes(s, indices.size(), error)) return report("", error, EXIT_PROCESSING);
  Lumora::io::remove_stale_temporaries({io.output});
  Lumora::io::npy_writer out;
  // run_video has refused an empty selection, so the frame count is not zero and the shape has
  // four entries. The summary printed at the end reads all four.
  const std::vector<size_t> shape = npy_shape(s, indices.size());
  if (!out.open(io.output, npy_type_of(s.tensor.dtype), shape, error))
    return report(io.output, error, EXIT_FILE);
  const auto start = std::chrono::steady_clock::now();
  const int rc =
      each_frame(reader, indices, s, frame_bytes, io.input, [&](size_t slot, const uint8_t* bytes) {
        return out.write_slot(slot, bytes, error) ? 0 : report(io.output, error, EXIT_FILE);
      });
  if (rc != 0) return rc;  // the writer removes its temporary file
  // Reached only when every slot has been written. An earlier error or stop leaves the function
  // first, so a partial stack never takes the output's name.
  if (!out.commit(error)) return report(io.output, error, EXIT_FILE);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu frames, %s (%zu, %zu, %zu, %zu), %.2f s\n", io.output.c_str(),
              indices.size(), npy_type_of(s.tensor.dtype).descr, shape[0], shape[1], shape[2],
              shape[3], seconds);
  return 0;
}

int write_images(VideoReader& reader, const std::vector<int64_t>& indices,
                 const Lumora::pipeline_settings& s, size_t frame_bytes, const process_options& o,
                 const video_io& io) {
  // With an error_code, create_directories reports failure through `made` and does not throw. A
  // folder that already exists is no error.
  std::error_code made;
  std::filesystem::create_directories(io.out_dir, made);
  if (made) return report(io.out_dir, made.message(), EXIT_FILE);
  const std::string stem = std::filesystem::path(io.input).stem().string();
  Lumora::io::image picture;
  // One picture is reused for all frames. It expects packed 8-bit RGB rows, which holds because
  // run_video forces a u8 hwc tensor for images.
  picture.width = s.out_width;
  picture.height = s.out_height;
  picture.channels = 3;
  char number[32];
  const int rc =
      each_frame(reader, indices, s, frame_bytes, io.input, [&](size_t k, const uint8_t* bytes) {
        // The number is the frame's index in the video, padded to at least six digits: frame 42 of
        // clip.mp4 becomes clip_000042.png.
        std::snprintf(number, sizeof number, "_%06lld.", static_cast<long long>(indices[k]));
        const std::string path =
            (std::filesystem::path(io.out_dir) / (stem + number + io.ext)).string();
        // Each frame has its own path, so the comparison with the input is made for each one, just
        // before it is written.
        std::string error = output_replaces_input(io.input, path, false);
        if (!error.empty()) return report("", error, EXIT_USAGE);
        picture.pixels.assign(bytes, bytes + frame_bytes);
        return Lumora::io::write_image(path, picture, error, o.writing)
                   ? 0
                   : report(path, error, EXIT_FILE);
      });
  // Images already written stay in the folder when a later frame fails; only the summary is held
  // back.
  if (rc == 0)
    std::printf("%s: %zu frames as .%s\n", io.out_dir.c_str(), indices.size(), io.ext.c_str());
  return rc;
}

// One output, of the right kind, that is not the input.
std::string check_video_options(const video_io& io) {
  if (io.info) return "";
  // The two are equal when both are empty or both are given, so this one test refuses neither
  // output as well as two.
  if (io.output.empty() == io.out_dir.empty())
    return "give either OUT.npy or --out-dir DIR (or --info)";
  if (!io.output.empty() && !is_npy_path(io.output))
    return io.output + ": the stack is a .npy file; use --out-dir for images";
  return output_replaces_input(io.input, io.output, false);
}

}  // namespace

CLI::App* add_video_command(CLI::App& app, process_options& o, video_io& io) {
  CLI::App* c = app.add_subcommand(
      "video", "Decode a video's frames through the pipeline into one .npy, or into images");
  c->add_option("input", io.input, "Input video (any container and codec FFmpeg reads)")
      ->required();
  c->add_option("output", io.output, "The .npy stack of the frames: (N, C, H, W) or (N, H, W, C)");
  c->add_option("--out-dir", io.out_dir, "Write the frames as images NAME_INDEX.EXT here instead");
  c->add_option("--ext", io.ext, "Image type for --out-dir: png, jpg or ppm")
      ->check(CLI::IsMember({"png", "jpg", "ppm"}))
      ->capture_default_str();
  c->add_flag("--info", io.info, "Print the video's metadata and stop");
  auto* every = c->add_option("--every", io.every, "Every Nth frame, from frame 0")
                    ->check(CLI::PositiveNumber);
  auto* fps = c->add_option("--fps", io.fps, "Frames shown at F per second, from time 0")
                  ->check(CLI::PositiveNumber);
  auto* frames = c->add_option("--frames", io.frames, "These frames, in this order (e.g. 0,10,20)")
                     ->delimiter(',');
  auto* times = c->add_option("--times", io.times, "The frames shown at these times in seconds")
                    ->delimiter(',');
  // These calls cover all six pairs of the four selection options, and an exclusion works in both
  // directions. A fifth way to choose frames would need excluding from each of the others.
  every->excludes(fps)->excludes(frames)->excludes(times);
  fps->excludes(frames)->excludes(times);
  frames->excludes(times);
  c->add_option("--decode-threads", io.decode_threads, "FFmpeg's decoding threads (0: automatic)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  c->add_option("--seek", io.seek, "exact, or keyframe: each frame's key frame, decoded alone")
      ->check(CLI::IsMember({"exact", "keyframe"}))
      ->capture_default_str();
  c->add_flag("--ignore-rotation", io.ignore_rotation,
              "Keep the frames as stored, not turned by the display matrix");
  // The shared options have to be registered before the loop below takes some away again, as
  // get_option throws for a name the command does not have.
  add_process_options(*c, o);
  // A video's decoder says its frames' format, and frames go to a tensor or
  // to RGB images.
  for (const char* raw_only :
       {"--in-format", "--in-size", "--matrix", "--range", "--raw", "--format"})
    c->remove_option(c->get_option(raw_only));
  return c;
}

int run_video(const process_options& o, const video_io& io) {
  std::string error = check_video_options(io);
  if (!error.empty()) return report("", error, EXIT_USAGE);
  Lumora::pipeline_settings settings;
  // --info writes nothing, so the processing options are neither resolved nor checked for it.
  if (!io.info) {
    if (const int rc = make_settings(o, settings, error); rc != 0) return report("", error, rc);
    const bool npy = !io.output.empty();
    if (!settle_tensor(o, npy, settings, error)) return report("", error, EXIT_USAGE);
    // Images are uint8 HWC tensors: an RGB picture's rows, back to back.
    if (!npy) {
      // Set after settle_tensor so that it replaces the output kind and tensor settled there.
      settings.output = Lumora::output_kind::tensor;
      settings.tensor =
          Lumora::tensor_params_t{Lumora::tensor_dtype::u8, Lumora::tensor_layout::hwc};
    }
    error = check_ignored_options(o, io.ext == "jpg", npy);
    if (!error.empty()) return report("", error, EXIT_USAGE);
  }
  VideoReader reader;
  const Lumora::video::reader_options options{
      io.decode_threads,
      io.seek == "keyframe" ? Lumora::video::seek_mode::keyframe : Lumora::video::seek_mode::exact,
      !io.ignore_rotation};
  if (video_result opened = reader.open(io.input, options); !opened.ok())
    return report(io.input, opened.reason, exit_code_of(opened.status));
  if (io.info) return print_info(reader, io.input);
  // The size can be fitted only now, because it depends on metadata that exists once the reader is
  // open.
  const Lumora::pipeline_settings s = sized(settings, reader, !io.ignore_rotation);
  std::vector<int64_t> indices;
  if (video_result chosen = selection(reader, io, indices); !chosen.ok())
    return report(io.input, chosen.reason, exit_code_of(chosen.status));
  // check() fills this in, and both writers use it to size the buffer and step from frame to
  // frame, so it must run with the same settings as the decoding.
  size_t frame_bytes = 0;
  if (video_result checked = reader.check(s, frame_bytes); !checked.ok())
    return report(io.input, checked.reason, exit_code_of(checked.status));
  if (indices.empty()) return report(io.input, "no frames selected", EXIT_USAGE);
  return io.output.empty() ? write_images(reader, indices, s, frame_bytes, o, io)
                           : write_stack(reader, indices, s, frame_bytes, io);
}

}  // namespace lumora_tool
