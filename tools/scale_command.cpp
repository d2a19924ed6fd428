// `lumora scale`: every plane of an image through the image scaler.

#include "scale_command.h"

#include <cmath>
#include <cstdio>

#include "hscaler/zeb_scaler.h"
#include "image_options.h"
#include "io/image_file.h"
#include "io/yuv_file.h"
#include "pipeline/refusal_texts.h"
#include "post_proc/scale_plane_mode.h"
#include "post_proc/yuv420_scale.h"
#include "same_file.h"
#include "standard_input.h"
#include "standard_output.h"
#include "status_text.h"
#include "tool_errors.h"

namespace lumora_tool {

using namespace Lumora::io;

// The options are bound to the fields of `o` by reference, so `o` must outlive the parse.
// Conflicts between options are declared here where the parser can express them; those that depend
// on values or on the input's kind are left to run_scale.
CLI::App* add_scale_command(CLI::App& app, scale_options& o) {
  CLI::App* c = app.add_subcommand("scale", "Scale every plane of an image with the image scaler");
  c->add_option("input", o.input, "Input image (PNG, JPEG, PGM or PPM); - for standard input")
      ->required();
  c->add_option("output", o.output,
                "Output image (.png, .jpg, .pgm or .ppm); - for standard output (with "
                "--out-format, or a raw frame)")
      ->required();
  add_out_format_option(*c, o.out_format);
  c->add_option("--size", o.size,
                "Output size WIDTHxHEIGHT, 4 to 65535 a side (7 for raw 4:2:0), as the input's "
                "(default: the input size)");
  c->add_option("--filter", o.filter, "Zoom filter: bilinear or cubic")
      ->check(CLI::IsMember({"bilinear", "cubic"}))
      ->capture_default_str();
  c->add_option("--edge", o.edge,
                "Samples outside the image: extend (nearest edge sample), zero or gray (0x80)")
      ->check(CLI::IsMember({"zero", "gray", "extend"}))
      ->capture_default_str();
  // The option is kept in a variable because --offset requires it and --fit and --fill exclude it.
  auto* scale =
      c->add_option("--scale", o.scale, "Magnification SX,SY (0 derives an axis from the sizes)")
          ->delimiter(',')
          ->expected(2);
  auto* offset =
      c->add_option("--offset", o.offset,
                    "Input position OX,OY of the centre of output pixel 0, -65535 to 65535 (with "
                    "--scale: an axis of scale 0 is centred)")
          ->delimiter(',')
          ->expected(2)
          ->needs(scale);
  c->add_flag("--center", o.center, "Centre the output on the input")->excludes(offset);
  c->add_flag("--chroma420", o.chroma420, "Halve the horizontal centring offset");
  c->add_flag("--noloop", o.noloop, "Do not look for a repeating horizontal pattern");
  c->add_flag("--vflip", o.vflip, "Write the output bottom-up");
  c->add_flag("--interleave2", o.interleave2, "Rows hold two byte-interleaved channels");
  c->add_flag("--compliant", o.compliant, "Round the ratios to multiples of 1/4194304");
  add_mode_options(*c, o.fit, o.fill, o.pad);
  // The modes derive both scales from the sizes.
  for (auto* f : {c->get_option("--fit"), c->get_option("--fill")})
    f->excludes(scale)->excludes(offset);
  add_write_options(*c, o.writing, o.writing_given);
  c->add_flag("--overwrite", o.overwrite, "Allow the output to be the input, replacing it");
  add_yuv_input_options(*c, o.yuv, false);
  return c;
}

namespace {

// Beside a file written to standard output, the summary goes to standard error.
FILE* summary_stream(const scale_options& o) {
  return is_standard_output(o.output) ? stderr : stdout;
}

// Bilinear filtering and zero edges have no flag of their own: they are what the scaler does when
// neither the cubic bit nor an edge bit is set. The defaults (bilinear, extend) therefore give
// opts_EXTEND alone.
int scaler_options(const scale_options& o) {
  int options = 0;
  if (o.filter == "cubic") options |= opts_CUBIC;
  if (o.edge == "extend") options |= opts_EXTEND;
  if (o.edge == "gray") options |= opts_PAD_80;
  if (o.center) options |= opts_CENTER;
  if (o.chroma420) options |= opts_420CHROMA;
  if (o.noloop) options |= opts_NOLOOP;
  if (o.vflip) options |= opts_VFLIP;
  if (o.interleave2) options |= opts_XINTERLEAVE2;
  if (o.compliant) options |= opts_COMPLIANT;
  return options;
}

// Reports the failure and returns the exit code, so callers can return the call itself. A bad
// scale parameter gets a text built from the sizes; other results get the general status text. The
// temporary string behind c_str() lives until fprintf returns.
int yuv_scale_failure(const yuv_input& how, int out_w, int out_h, int r) {
  std::fprintf(stderr, "lumora: cannot scale the raw frame %dx%d to %dx%d: %s\n", how.width,
               how.height, out_w, out_h,
               r == res_BADSCALEPARM
                   ? Lumora::yuv420_refusal_text(how.width, how.height, out_w, out_h).c_str()
                   : Lumora::scaler_status_text(r));
  return EXIT_PROCESSING;
}

// Scales (0, or the scaler's range, which it checks itself) and offsets as
// numbers: finite, an offset only on an axis with a scale (a derived axis is
// centred), within the largest side either way.
bool check_scales(const scale_options& o, std::string& error) {
  for (float v : o.scale)
    if (!std::isfinite(v)) {
      error = "--scale must be finite numbers (0 derives an axis from the sizes)";
      return false;
    }
  // Both vectors are either empty or hold two values, and --offset requires --scale, so o.scale[k]
  // exists whenever this loop runs.
  for (size_t k = 0; k < o.offset.size(); ++k) {
    // The finite test is needed beside the range test, since a NaN compares false with the limit
    // and would pass it.
    if (!std::isfinite(o.offset[k]) || std::fabs(o.offset[k]) > MAX_IMAGE_SIDE) {
      error = "--offset must be finite numbers from -65535 to 65535";
      return false;
    }
    // A zero offset is accepted on a derived axis: --scale 0,2 --offset 0,5 passes, while --scale
    // 0,2 --offset 5,0 is refused for OX.
    if (o.offset[k] != 0.0f && o.scale[k] == 0.0f) {
      error = std::string("--offset ") + (k == 0 ? "OX" : "OY") +
              " needs a scale on that axis: a scale of 0 derives the axis from the sizes and "
              "centres it";
      return false;
    }
  }
  return true;
}

// The output size: --size, or the input's.
int output_size(const scale_options& o, int& w, int& h) {
  // Without --size, w and h are left untouched and 0 is returned. run_scale_yuv sets them to the
  // input size beforehand; run_scale fills them in once the image has been read, since its size is
  // unknown until then.
  if (o.size.empty()) return 0;
  std::string error;
  const int rc = read_size("--size", o.size, w, h, error);
  if (rc != 0) std::fprintf(stderr, "lumora: %s\n", error.c_str());
  return rc;
}

// A raw frame through yuv420_scale into a raw frame of the same layout.
int run_scale_yuv(const scale_options& o, const yuv_input& how, const std::string& input) {
  if (o.fit || o.fill || !o.scale.empty() || !o.offset.empty()) {
    std::fprintf(stderr,
                 "lumora: a raw frame is stretched with derived scales: --fit, --fill, "
                 "--scale and --offset apply to images\n");
    return EXIT_USAGE;
  }
  // Raw bytes under an image extension would make a file no image reader could open, so such names
  // are refused. Standard output has no name to mislead and is exempt.
  if (known_output_extension(o.output) && !is_standard_output(o.output)) {
    std::fprintf(stderr,
                 "lumora: %s: a raw frame is written as raw %s bytes, not an image: name "
                 "the output otherwise (e.g. .%s), or use process for an image\n",
                 o.output.c_str(), o.yuv.format.c_str(), o.yuv.format.c_str());
    return EXIT_USAGE;
  }
  int out_w = how.width;
  int out_h = how.height;
  if (const int rc = output_size(o, out_w, out_h); rc != 0) return rc;
  // Passed because yuv420_geometry takes them; nothing here reads the results, so both calls can
  // share them.
  size_t offsets[3] = {};
  size_t bytes = 0;
  const int options = scaler_options(o);
  // The first call has no work buffer and only asks for the work size: a negative result is a
  // refusal, otherwise r is the bytes needed. It comes before the read, so sizes that cannot be
  // served are refused without loading the frame.
  int r = Lumora::yuv420_scale(yuv420_geometry(how.layout, how.width, how.height, offsets, bytes),
                               yuv420_geometry(how.layout, out_w, out_h, offsets, bytes), options,
                               nullptr, 0);
  if (r < 0) return yuv_scale_failure(how, out_w, out_h, r);
  yuv_frame in;
  const read_result rr = read_yuv420(input, how.layout, how.width, how.height, in);
  if (!rr.ok) {
    std::fprintf(stderr, "lumora: %s: %s\n", o.input.c_str(), rr.error.c_str());
    return EXIT_FILE;
  }
  yuv_frame out(how.layout, out_w, out_h);
  // One plane with a single row of r bytes, used as plain scratch memory.
  plane_set work(r, 1, 1);
  // r goes in as the work size and is then replaced by the status; the argument is evaluated
  // before the assignment.
  r = Lumora::yuv420_scale(in.frame(), out.frame(), options, work.plane(0),
                           static_cast<unsigned>(r));
  if (r != res_OK) return yuv_scale_failure(how, out_w, out_h, r);
  std::string error;
  const bool written =
      is_standard_output(o.output)
          ? write_standard_output(
                [&out](const std::string& at, std::string& e) {
                  return write_stream_at(
                      at, [&out](std::ostream& f) { write_yuv420_rows(f, out); }, e);
                },
                error)
          : write_yuv420(o.output, out, error);
  if (!written) {
    std::fprintf(stderr, "lumora: %s: %s\n", o.output.c_str(), error.c_str());
    return EXIT_FILE;
  }
  std::fprintf(summary_stream(o), "%s: %dx%d -> %dx%d %s\n", o.output.c_str(), how.width,
               how.height, out_w, out_h, o.yuv.format.c_str());
  return 0;
}

}  // namespace

// Runs the parsed command and returns the exit code. Option checks come first, then the input is
// made readable, then a raw frame branches off to run_scale_yuv while an image continues here.
// Nothing is written until every plane has been scaled, so a refusal or a scaling error leaves an
// existing output as it was.
int run_scale(const scale_options& o) {
  yuv_input how;
  std::string yuv_error;
  if (!resolve_yuv_input(o.yuv, how, yuv_error)) {
    std::fprintf(stderr, "lumora: %s\n", yuv_error.c_str());
    return EXIT_USAGE;
  }
  if (!check_scales(o, yuv_error)) {
    std::fprintf(stderr, "lumora: %s\n", yuv_error.c_str());
    return EXIT_USAGE;
  }
  if (how.raw && !how.yuv420) {
    std::fprintf(stderr,
                 "lumora: scale writes raw nv12 or i420 frames; a raw %s frame goes through "
                 "lumora process\n",
                 o.yuv.format.c_str());
    return EXIT_USAGE;
  }
  std::string format;
  if (const int rc = output_format(o.output, o.out_format, how.raw, format, yuv_error); rc != 0) {
    std::fprintf(stderr, "lumora: %s\n", yuv_error.c_str());
    return rc;
  }
  const std::string label = output_label(o.output, format);
  // All three checks are evaluated when the list is built; the first one with a text is reported,
  // in this order. They precede readable_input, so a refused command does not consume standard
  // input.
  for (const std::string& refusal :
       {check_jpeg_options(o.writing_given, is_jpeg_path(label)), check_pad_option(o.pad, o.fit),
        output_replaces_input(o.input, o.output, o.overwrite)})
    if (!refusal.empty()) {
      std::fprintf(stderr, "lumora: %s\n", refusal.c_str());
      return EXIT_USAGE;
    }
  // `input` is the path to read from, which differs from o.input when that is \"-\"; messages keep
  // using o.input, the name the user gave.
  const std::string input = readable_input(o.input, 2 * MAX_IMAGE_BYTES, yuv_error);
  if (input.empty()) {
    std::fprintf(stderr, "lumora: %s\n", yuv_error.c_str());
    return EXIT_FILE;
  }
  // Raw frames leave before the extension check below, because their output must not carry an
  // image extension.
  if (how.raw) return run_scale_yuv(o, how, input);
  if (!known_output_extension(label)) {
    std::fprintf(stderr, "lumora: %s: unknown output format (use .png, .jpg, .pgm or .ppm)\n",
                 o.output.c_str());
    return EXIT_USAGE;
  }
  int out_w = 0;
  int out_h = 0;
  if (const int rc = output_size(o, out_w, out_h); rc != 0) return rc;
  image in_img;
  const read_result rr = read_image(input, in_img);
  if (!rr.ok) {
    std::fprintf(stderr, "lumora: %s: %s\n", o.input.c_str(), rr.error.c_str());
    return EXIT_FILE;
  }
  if (rr.alpha_dropped)
    std::fprintf(stderr, "lumora: %s: alpha channel dropped\n", o.input.c_str());
  // With no --size the output takes the input's size, so the scaling is 1:1 unless --scale says
  // otherwise.
  if (o.size.empty()) {
    out_w = in_img.width;
    out_h = in_img.height;
  }
  // Order is SX, SY, OX, OY. A scale left at 0 is derived from the sizes.
  float scales[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (o.scale.size() == 2) {
    scales[0] = o.scale[0];
    scales[1] = o.scale[1];
  }
  if (o.offset.size() == 2) {
    scales[2] = o.offset[0];
    scales[3] = o.offset[1];
  }
  const int options = scaler_options(o);
  const Lumora::scale_mode mode = mode_of(o.fit, o.fill);
  const Lumora::pad_mode pad = pad_of(o.pad);
  // A stretch (with any --scale and --offset) through zebScalerStaged, fit
  // and fill through scale_plane_mode.
  const auto scale = [&](const uint8_t* in, unsigned int in_pitch, uint8_t* out,
                         unsigned int out_pitch, void* work, unsigned int work_len) {
    // The fit and fill branch takes no scales; nothing the user gave is lost, as --fit and --fill
    // exclude --scale and --offset.
    if (mode == Lumora::scale_mode::stretch)
      return zebScalerStaged(in_img.width, in_img.height, in, in_pitch, out_w, out_h, out,
                             out_pitch, scales, options, work, work_len);
    return Lumora::scale_plane_mode(in_img.width, in_img.height, in, in_pitch, out_w, out_h, out,
                                    out_pitch, mode, pad, options, work, work_len);
  };
  // The OR is odd when either width is: 640 to 321 gives 961 and is refused, 640 to 320 gives 640
  // and passes. An odd width would split the last pair of samples.
  if (o.interleave2 && ((in_img.width | out_w) & 1)) {
    std::fprintf(stderr,
                 "lumora: cannot scale %dx%d to %dx%d: --interleave2 rows hold pairs of "
                 "samples, so both widths must be even\n",
                 in_img.width, in_img.height, out_w, out_h);
    return EXIT_PROCESSING;
  }
  // Null planes and a zero work length make this a query: it returns the work bytes needed or a
  // negative status. One answer serves every plane, since they share the same sizes, mode and
  // options.
  const int need = scale(nullptr, 0, nullptr, 0, nullptr, 0);
  if (need < 0) {
    // The text built from the sizes is used just for a stretch; fit and fill report the general
    // status.
    const std::string why =
        need == res_BADSCALEPARM && mode == Lumora::scale_mode::stretch
            ? Lumora::plane_refusal_text(in_img.width, in_img.height, out_w, out_h)
            : Lumora::scaler_status_text(need);
    std::fprintf(stderr, "lumora: cannot scale %dx%d to %dx%d: %s\n", in_img.width, in_img.height,
                 out_w, out_h, why.c_str());
    return EXIT_PROCESSING;
  }
  const plane_set in = plane_set::from_image(in_img);
  // The output has as many planes as the input, so plane k is scaled into plane k.
  plane_set out(out_w, out_h, in.planes());
  // Allocated once and reused: the planes are scaled one after another, so they can share the
  // scratch memory.
  plane_set work(need, 1, 1);
  for (int k = 0; k < in.planes(); ++k) {
    const int r =
        scale(in.plane(k), static_cast<unsigned>(in.pitch()), out.plane(k),
              static_cast<unsigned>(out.pitch()), work.plane(0), static_cast<unsigned>(need));
    if (r != res_OK) {
      std::fprintf(stderr, "lumora: cannot scale %dx%d to %dx%d: %s\n", in.width(), in.height(),
                   out_w, out_h, Lumora::scaler_status_text(r));
      return EXIT_PROCESSING;
    }
  }
  std::string error;
  const Lumora::io::image picture = out.to_image();
  // Standard output is written with the format resolved earlier, passed explicitly; a named file
  // is written from its own name.
  const bool written = is_standard_output(o.output)
                           ? write_standard_output(
                                 [&](const std::string& at, std::string& e) {
                                   return write_image_as(at, format, picture, e, o.writing);
                                 },
                                 error)
                           : write_image(o.output, picture, error, o.writing);
  if (!written) {
    std::fprintf(stderr, "lumora: %s: %s\n", o.output.c_str(), error.c_str());
    return EXIT_FILE;
  }
  // Printed once the write has succeeded, so the line on the summary stream means the output is
  // complete.
  std::fprintf(summary_stream(o), "%s: %dx%d -> %dx%d\n", o.output.c_str(), in.width(), in.height(),
               out_w, out_h);
  return 0;
}

}  // namespace lumora_tool
