// `lumora process`: one image through the RGB planar processor.

#include "process_command.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "image_options.h"
#include "io/image_file.h"
#include "io/lut_file.h"
#include "same_file.h"
#include "scale_command.h"
#include "standard_input.h"
#include "standard_output.h"
#include "tool_errors.h"

namespace lumora_tool {

using namespace Lumora::io;

namespace {

// Indexed by channel in R, G, B order, like process_options::wb; both the option registration and
// the range errors take their names from here.
const char* const wb_names[3] = {"--wb-r", "--wb-g", "--wb-b"};

}  // namespace

// The options are bound by reference, so o must stay alive and in place until parsing is over.
// --threads is left out here and registered by add_process_command.
void add_process_options(CLI::App& c, process_options& o) {
  c.add_option("--size", o.size,
               "Output size WIDTHxHEIGHT after rotation: the sides of the turned picture, 4 to "
               "65535 each (7 for raw 4:2:0 input), as the input's (default: the input's size, "
               "turned by --rotate)");
  c.add_option("--rotate", o.rotate, "Clockwise rotation in degrees (0, 90, 180, 270)")
      ->capture_default_str();
  c.add_option("--format", o.format, "Image output layout: rgb888 (the default) or planar")
      ->check(CLI::IsMember({"rgb888", "planar"}));
  // Exactly four values are required, so after parsing a wb vector is either empty (option not
  // given) or has four elements. read_white_balance indexes it on that basis.
  for (int k = 0; k < 3; ++k)
    c.add_option(wb_names[k], o.wb[k], "White balance SUB,ADD,GAIN,SHIFT (default 0,0,128,7)")
        ->delimiter(',')
        ->expected(4);
  // A callback rather than a plain binding, so that an explicit --gamma 1 can be told from no
  // option at all: make_settings builds a table only when gamma_given is set.
  auto* g = c.add_option_function<double>(
      "--gamma",
      [&o](double v) {
        o.gamma = v;
        o.gamma_given = true;
      },
      "Gamma curve round(255 * (x / 255)^(1 / G)), G finite and above 0");
  auto* l = c.add_option(
      "--lut", o.lut_file,
      "LUT file: 256 values 0..255 for every channel, or 768 (R, G, B), as raw bytes or numbers");
  // make_settings looks at --gamma first and would pass over a LUT file given with it, so the
  // parser refuses the pair.
  g->excludes(l);
  c.add_flag("--raw", o.raw, "Planar output as the three planes one after the other");
  add_mode_options(c, o.fit, o.fill, o.pad);
  add_edge_option(c, o.edge);
  add_write_options(c, o.writing, o.writing_given);
  add_yuv_input_options(c, o.yuv, true);
  add_tensor_options(c, o.tensor);
}

// Chooses one of four readers by the input's kind and stores the pixels in the matching member of
// f: raw for 4:2:0, raw_bytes for other raw formats, picture for image files. view_of must later
// make the same choice, so it has to be given the same `how`.
read_result read_input(const std::string& path, const yuv_input& how, input_frame& f) {
  f.is_raw = how.raw;
  f.raw_width = how.width;
  f.raw_height = how.height;
  f.raw_frame = how;
  f.half_picture = how.raw && is_bayer(how.format) && how.half_picture;
  if (how.raw && how.yuv420) return read_yuv420(path, how.layout, how.width, how.height, f.raw);
  // Bayer samples inside a PNG or PGM have to be caught before the general raw case below, which
  // would take the file's header for samples.
  if (how.raw && is_bayer(how.format) && bayer_image_path(path)) {
    if (how.laid_out())
      return {false, false,
              "a PNG or PGM file carries its own layout: --in-stride, "
              "--in-even-rows and --frame describe raw files"};
    // The reader settles the frame's description in f.raw_frame, so the size is copied back from
    // there: the one taken from `how` above need not be the file's.
    const read_result r = read_bayer_image(path, how, f.raw_bytes, f.raw_frame);
    f.raw_width = f.raw_frame.width;
    f.raw_height = f.raw_frame.height;
    return r;
  }
  if (how.raw) return read_raw_frame(path, how, f.raw_bytes);
  return read_image(path, f.picture);
}

// For raw frames other than 4:2:0 the layout comes from f.raw_frame and not from `how`, because
// read_input may have replaced the size with the one in a Bayer image file.
Lumora::frame_view view_of(const input_frame& f, const yuv_input& how) {
  if (!f.is_raw) return view_of(f.picture);
  return how.yuv420 ? Lumora::yuv420_view(f.raw.frame(), how.matrix, how.range)
                    : raw_view(f.raw_bytes, f.raw_frame);
}

process_outcome run_input(Lumora::FramePipeline& pipeline, const input_frame& f,
                          const yuv_input& how, const Lumora::pipeline_settings& s) {
  return run_frame(pipeline, view_of(f, how), s);
}

bool run_input_tensor(Lumora::FramePipeline& pipeline, const input_frame& f, const yuv_input& how,
                      const Lumora::pipeline_settings& s, uint8_t* dst, std::string& error) {
  const Lumora::pipeline_result r = pipeline.run(view_of(f, how), s, dst);
  error = r.reason;
  return r.ok();
}

// Must run after make_settings, which assigns s.output from --format: for a .npy output this
// function replaces that choice with the tensor kind. For other outputs it leaves s alone and only
// refuses tensor options.
bool settle_tensor(const process_options& o, bool npy, Lumora::pipeline_settings& s,
                   std::string& error) {
  if (!npy) {
    if (!o.tensor.given()) return true;
    error =
        "--dtype, --mean, --std, --qscale, --zero-point, --layout and --bgr apply to .npy "
        "outputs";
    return false;
  }
  if (o.raw) {
    error = "--raw writes image planes; a .npy output is a tensor (see --dtype)";
    return false;
  }
  // Built in a local first, so a refused option leaves s as it was.
  Lumora::tensor_params_t t;
  if (!make_tensor(o.tensor, t, error)) return false;
  s.tensor = t;
  s.output = Lumora::output_kind::tensor;
  return true;
}

namespace {

bool check_rotation(int degrees, std::string& error) {
  if (degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270) return true;
  error = "--rotate must be 0, 90, 180 or 270 (clockwise degrees), got " + std::to_string(degrees);
  return false;
}

// SUB, ADD and GAIN are bytes; SHIFT is 0 to 7 (the processor would take it
// modulo 8, turning 8 into a 256x gain).
bool read_white_balance(const process_options& o, Lumora::pipeline_settings& s,
                        std::string& error) {
  for (int k = 0; k < 3; ++k) {
    const std::vector<int>& v = o.wb[k];
    // A channel without its option keeps the gains already in s.
    if (v.empty()) continue;
    if (v[0] < 0 || v[0] > 255 || v[1] < 0 || v[1] > 255 || v[2] < 0 || v[2] > 255 || v[3] < 0 ||
        v[3] > 7) {
      error = std::string(wb_names[k]) +
              " is SUB,ADD,GAIN,SHIFT: three values 0 to 255, then a "
              "shift 0 to 7";
      return false;
    }
    s.wb[k] = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
               static_cast<uint8_t>(v[3])};
  }
  return true;
}

}  // namespace

int make_settings(const process_options& o, Lumora::pipeline_settings& s, std::string& error) {
  // Zero stands for "no --size given"; for_input tests for it and fills in each input's own size.
  s.out_width = 0;
  s.out_height = 0;
  if (!o.size.empty()) {
    const int rc = read_size("--size", o.size, s.out_width, s.out_height, error);
    if (rc != 0) return rc;
  }
  if (!check_rotation(o.rotate, error)) return EXIT_USAGE;
  s.rotate_degrees = o.rotate;
  s.mode = mode_of(o.fit, o.fill);
  s.pad = pad_of(o.pad);
  s.edge = edge_of(o.edge);
  s.threads = o.threads;
  // An empty format, meaning the option was not given, falls to rgb888 as well. It is kept empty
  // in the options so that check_ignored_options can tell an explicit --format rgb888 from the
  // default.
  s.output = o.format == "planar" ? Lumora::output_kind::planes : Lumora::output_kind::rgb888;
  if (!read_white_balance(o, s, error)) return EXIT_USAGE;
  if (o.gamma_given) {
    if (!check_gamma(o.gamma, "--gamma", error)) return EXIT_USAGE;
    // One curve serves the three channels; only a LUT file can give them different tables.
    const Lumora::gamma_correction_params_t lut = Lumora::gamma_lut(o.gamma);
    s.gamma = {lut, lut, lut};
  } else if (!o.lut_file.empty() && !read_lut_tables(o.lut_file, s.gamma, error)) {
    // A LUT that cannot be read or parsed counts as a file error, unlike the bad option values
    // around it.
    return EXIT_FILE;
  }
  apply_raw_options(o.yuv.raw, s);
  // write_outcome with raw reads out.planes, so raw must not get through with packed output. The
  // check also applies to .npy outputs, since it runs before settle_tensor: there --raw reaches
  // that function's own message only with --format planar.
  if (o.raw && s.output == Lumora::output_kind::rgb888) {
    error = "--raw applies to --format planar only";
    return EXIT_USAGE;
  }
  return 0;
}

// Takes the settings by value, so one set from make_settings can be completed for many inputs.
// Testing the width is enough because both sides start at 0 together. For a 1920x1080 input,
// --rotate 90 gives 1080x1920 and --rotate 180 keeps 1920x1080; a size from --size is already that
// of the turned picture and is not swapped.
Lumora::pipeline_settings for_input(Lumora::pipeline_settings s, int in_width, int in_height) {
  if (s.out_width == 0) {
    const bool turned = s.rotate_degrees == 90 || s.rotate_degrees == 270;
    s.out_width = turned ? in_height : in_width;
    s.out_height = turned ? in_width : in_height;
  }
  return s;
}

std::string check_ignored_options(const process_options& o, bool jpeg_output, bool tensor) {
  // Any non-empty format was typed by the user, so even rgb888 is refused beside a tensor.
  if (tensor && !o.format.empty())
    return "--format lays out image outputs; a .npy tensor's layout is --layout chw|hwc";
  if (std::string e = check_jpeg_options(o.writing_given, jpeg_output); !e.empty()) return e;
  return check_pad_option(o.pad, o.fit);
}

namespace {

// Writes width bytes of each row and leaves out the padding up to the stride, so a 640x480 frame
// gives 3 * 640 * 480 = 921600 bytes: R, then G, then B, with no header.
void write_planes(std::ostream& f, const process_outcome& out) {
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < out.planes.height(); ++y)
      f.write(reinterpret_cast<const char*>(out.planes.row(k, y)), out.planes.width());
}

}  // namespace

// raw needs an outcome made with planar output, which make_settings ensures by refusing --raw with
// rgb888.
bool write_outcome(const std::string& path, const process_outcome& out, bool raw,
                   const write_options& opts, std::string& error, const std::string& format) {
  // For standard output the bytes are written by a callback to whatever path it is handed. That
  // path is not the user's, so the image format is passed along explicitly instead of being read
  // from an extension.
  if (is_standard_output(path))
    return write_standard_output(
        [&](const std::string& at, std::string& e) {
          return raw ? write_stream_at(
                           at, [&out](std::ostream& f) { write_planes(f, out); }, e)
                     : write_image_as(at, format, out.picture, e, opts);
        },
        error);
  if (!raw) return write_image(path, out.picture, error, opts);
  return write_file_in_place(
      path, [&out](std::ostream& f) { write_planes(f, out); }, error);
}

bool write_tensor_output(const std::string& path, const npy_type& type,
                         const std::vector<size_t>& shape, const void* data, std::string& error) {
  if (!is_standard_output(path)) return write_npy(path, type, shape, data, error);
  // shape must have three entries. A 3x224x224 tensor of 4-byte elements comes to 602112 bytes.
  const size_t bytes = shape[0] * shape[1] * shape[2] * type.item_size;
  return write_standard_output(
      [&](const std::string& at, std::string& e) {
        return write_stream_at(
            at,
            [&](std::ostream& f) {
              // Header and elements go through one stream in this order, the header describing the
              // bytes that follow.
              f << npy_header(type, shape);
              f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
            },
            e);
      },
      error);
}

CLI::App* add_process_command(CLI::App& app, process_options& o, process_io& io) {
  CLI::App* c = app.add_subcommand(
      "process", "Scale, white-balance, gamma-correct and rotate an image like a camera frame");
  c->add_option("input", io.input,
                "Input image (PNG, JPEG, PGM or PPM), or a raw frame with --in-format; - for "
                "standard input")
      ->required();
  c->add_option("output", io.output,
                "Output file (.png, .jpg, .ppm, .npy; any name with --raw); - for standard output "
                "(with --out-format or --raw)")
      ->required();
  c->add_flag("--overwrite", io.overwrite, "Allow the output to be the input, replacing it");
  add_out_format_option(*c, io.out_format);
  add_process_options(*c, o);
  c->add_option("--threads", o.threads,
                "Most threads the frame runs on, its output rows split into bands (the bytes do "
                "not change); 0: one per processor core, as is any count above the cores")
      ->check(CLI::Range(0, INT_MAX))
      ->capture_default_str();
  return c;
}

// Refuses what it can before allocating the tensor. A failure to write gives EXIT_FILE and the
// earlier ones EXIT_PROCESSING, which is how write_tensor decides whether to name the output or
// the input.
int write_tensor_file(Lumora::FramePipeline& pipeline, const input_frame& in, const yuv_input& how,
                      const Lumora::pipeline_settings& s, const std::string& path,
                      std::string& error, double* pipeline_ms) {
  // Comes before the multiplication and the allocation below, so an oversized shape is refused
  // here instead of reaching the vector.
  if (!check_tensor_bytes(s, 1, error)) return EXIT_PROCESSING;
  // Has the pipeline judge this frame and these settings without running it, so a combination it
  // refuses costs no buffer.
  if (const Lumora::pipeline_result c = Lumora::FramePipeline::check(view_of(in, how), s);
      !c.ok()) {
    error = c.reason;
    return EXIT_PROCESSING;
  }
  const std::vector<size_t> shape = npy_shape(s);
  const npy_type type = npy_type_of(s.tensor.dtype);
  std::vector<uint8_t> tensor(shape[0] * shape[1] * shape[2] * type.item_size);
  // Started after the allocation, so the reported time is that of the pipeline run, without the
  // buffer's setup or the file's writing.
  const auto start = std::chrono::steady_clock::now();
  if (!run_input_tensor(pipeline, in, how, s, tensor.data(), error)) return EXIT_PROCESSING;
  if (pipeline_ms)
    *pipeline_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return write_tensor_output(path, type, shape, tensor.data(), error) ? 0 : EXIT_FILE;
}

// With --raw, out.raw passes and out.png is refused, as the file would not be the image its name
// promises. Without it the two swap: out.png passes and out.raw is refused.
bool check_output_name(const std::string& path, bool raw, std::string& error) {
  if (is_npy_path(path)) return true;  // settle_tensor checks the rest
  if (raw && known_output_extension(path)) {
    error = path +
            ": --raw writes the planes as raw bytes, not an image: name the output "
            "otherwise (e.g. .raw), or drop --raw";
    return false;
  }
  if (!raw && !known_output_extension(path)) {
    error = path + ": unknown output format (use .png, .jpg, .ppm, or .npy for a tensor)";
    return false;
  }
  return true;
}

namespace {

// When the output itself goes to standard output, a summary line there would end up inside the
// file's bytes.
FILE* summary_stream(const process_io& io) {
  return is_standard_output(io.output) ? stderr : stdout;
}

// A .npy output of process: the tensor made, written, then said.
int write_tensor(const process_io& io, const input_frame& in, const yuv_input& how,
                 const Lumora::pipeline_settings& s) {
  std::string error;
  Lumora::FramePipeline pipeline;
  double ms = 0;
  // write_tensor_file reports an output problem as EXIT_FILE and a problem with the frame or
  // settings as EXIT_PROCESSING; the message names the file to match.
  if (const int rc = write_tensor_file(pipeline, in, how, s, io.output, error, &ms); rc != 0) {
    std::fprintf(stderr, "lumora: %s: %s\n", (rc == EXIT_FILE ? io.output : io.input).c_str(),
                 error.c_str());
    return rc;
  }
  const std::vector<size_t> shape = npy_shape(s);
  const npy_type type = npy_type_of(s.tensor.dtype);
  std::fprintf(summary_stream(io),
               "%s: %dx%d -> %s %s (%zu, %zu, %zu), rotated %d, %.1f ms in the pipeline\n",
               io.output.c_str(), in.width(), in.height(), type.descr,
               s.tensor.layout == Lumora::tensor_layout::chw ? "CHW" : "HWC", shape[0], shape[1],
               shape[2], s.rotate_degrees, ms);
  return 0;
}

}  // namespace

// Goes from cheap checks to costly work: names and options are settled first, then the input is
// read, then the frame is processed and written. A usage error therefore shows up before the input
// is opened or the output touched. Messages carry the "lumora: " prefix and go to standard error.
int run_process(const process_options& o, const process_io& io) {
  yuv_input how;
  std::string error;
  std::string format;
  if (const int rc = output_format(io.output, io.out_format, o.raw, format, error); rc != 0) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return rc;
  }
  // The extension tests below read this label and not io.output, because "-" has no extension of
  // its own.
  const std::string label = output_label(io.output, format);
  if (!check_output_name(label, o.raw, error) || !resolve_yuv_input(o.yuv, how, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  Lumora::pipeline_settings settings;
  // The code is passed on as it is, since make_settings tells usage, file and processing errors
  // apart.
  if (const int rc = make_settings(o, settings, error); rc != 0) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return rc;
  }
  const bool npy = is_npy_path(label);
  if (!settle_tensor(o, npy, settings, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  error = check_ignored_options(o, is_jpeg_path(label), npy);
  // Runs only if no ignored option was found, so that the first reason is not overwritten by an
  // empty one.
  if (error.empty()) error = output_replaces_input(io.input, io.output, io.overwrite);
  if (!error.empty()) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  // With --size the tensor's bytes are known: refused before the input is opened.
  if (npy && settings.out_width != 0 && !check_tensor_bytes(settings, 1, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_PROCESSING;
  }
  input_frame in;
  // An empty path means failure, with the reason in error. The returned path is the one opened;
  // messages keep using io.input, the name the user typed.
  const std::string input = readable_input(io.input, 2 * MAX_IMAGE_BYTES, error);
  if (input.empty()) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_FILE;
  }
  const read_result rr = read_input(input, how, in);
  if (!rr.ok) {
    std::fprintf(stderr, "lumora: %s: %s\n", io.input.c_str(), rr.error.c_str());
    return EXIT_FILE;
  }
  if (rr.alpha_dropped)
    std::fprintf(stderr, "lumora: %s: alpha channel dropped\n", io.input.c_str());
  // Left until the input has been read, so a run that fails earlier leaves the output's
  // surroundings alone. Standard output names no file to clean up beside.
  if (!is_standard_output(io.output)) remove_stale_temporaries({io.output});
  // The picture size and not the frame size is the default here: a 4000x3000 Bayer frame with
  // half_picture set comes out as 2000x1500, before any swap for the rotation.
  const Lumora::pipeline_settings s = for_input(settings, in.picture_width(), in.picture_height());
  // Tensors branch off here because they need a caller-owned element buffer and not a
  // process_outcome.
  if (s.output == Lumora::output_kind::tensor) return write_tensor(io, in, how, s);
  const auto start = std::chrono::steady_clock::now();
  Lumora::FramePipeline pipeline;
  const process_outcome out = run_input(pipeline, in, how, s);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!out.ok) {
    std::fprintf(stderr, "lumora: %s: %s\n", io.input.c_str(), out.error.c_str());
    return EXIT_PROCESSING;
  }
  // format matters only for "-"; for a named file the extension in the path decides.
  if (!write_outcome(io.output, out, o.raw, o.writing, error, format)) {
    std::fprintf(stderr, "lumora: %s: %s\n", io.output.c_str(), error.c_str());
    return EXIT_FILE;
  }
  // Beside a file written to standard output, the summary goes to standard error.
  std::fprintf(summary_stream(io), "%s: %dx%d -> %dx%d, rotated %d, %s, %.1f ms in the pipeline\n",
               io.output.c_str(), in.width(), in.height(), s.out_width, s.out_height,
               s.rotate_degrees, s.output == Lumora::output_kind::planes ? "planar" : "rgb888", ms);
  return 0;
}

}  // namespace lumora_tool
