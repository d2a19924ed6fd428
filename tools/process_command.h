#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "frame_run.h"
#include "io/image_file.h"
#include "io/yuv_file.h"
#include "tensor_options.h"
#include "yuv_input.h"

namespace lumora_tool {

// Options shared by `process` and `batch`.
struct process_options {
  std::string size;
  int rotate = 0;
  std::string format;  // empty: rgb888
  std::vector<int> wb[3];
  double gamma = 1.0;
  bool gamma_given = false;
  std::string lut_file;
  bool raw = false;
  bool fit = false;
  bool fill = false;
  std::string pad;  // empty: gray
  std::string edge = "extend";
  Lumora::io::write_options writing;
  bool writing_given = false;
  yuv_input_options yuv;
  tensor_options tensor;  // .npy outputs
  int threads = 1;        // process only: the threads one frame runs on (0: one per core)
};

void add_process_options(CLI::App& c, process_options& o);

// Turns the options into settings, before any input is read: 0, or the exit code with the reason on
// bad values (EXIT_USAGE, or EXIT_PROCESSING for a size beyond what the scaler takes). Without
// --size the output size is left 0: for_input sets each input's own, turned by the rotation (so a
// portrait stays a portrait).
int make_settings(const process_options& o, Lumora::pipeline_settings& s, std::string& error);
Lumora::pipeline_settings for_input(Lumora::pipeline_settings s, int in_width, int in_height);

// The input of process and batch: an image file, or with --in-format a raw
// 4:2:0 frame.
struct input_frame {
  Lumora::io::image picture;
  Lumora::io::yuv_frame raw;
  std::vector<uint8_t> raw_bytes;  // a raw frame of any other format
  yuv_input raw_frame;             // a Bayer frame's own size and bits
  int raw_width = 0;
  int raw_height = 0;
  bool is_raw = false;
  bool half_picture = false;  // quad demosaics W x H into W/2 x H/2
  int width() const { return is_raw ? raw_width : picture.width; }
  int height() const { return is_raw ? raw_height : picture.height; }
  // The RGB picture the pipeline makes of the frame: its default output.
  int picture_width() const { return half_picture ? width() / 2 : width(); }
  int picture_height() const { return half_picture ? height() / 2 : height(); }
};
Lumora::io::read_result read_input(const std::string& path, const yuv_input& how, input_frame& f);
Lumora::frame_view view_of(const input_frame& f, const yuv_input& how);
process_outcome run_input(Lumora::FramePipeline& pipeline, const input_frame& f,
                          const yuv_input& how, const Lumora::pipeline_settings& s);
// The frame's tensor (s.tensor set) into dst, which holds its elements.
bool run_input_tensor(Lumora::FramePipeline& pipeline, const input_frame& f, const yuv_input& how,
                      const Lumora::pipeline_settings& s, uint8_t* dst, std::string& error);

// The frame's tensor (s.output tensor) made and written to a .npy file: 0,
// or EXIT_PROCESSING / EXIT_FILE with the reason; with pipeline_ms, the
// time the pipeline took.
int write_tensor_file(Lumora::FramePipeline& pipeline, const input_frame& f, const yuv_input& how,
                      const Lumora::pipeline_settings& s, const std::string& path,
                      std::string& error, double* pipeline_ms = nullptr);

// For a .npy output, the tensor of the options in s; otherwise none may be
// given. False with the reason (a usage error): also for the options a
// tensor or an image output would ignore (check_ignored_options).
bool settle_tensor(const process_options& o, bool npy, Lumora::pipeline_settings& s,
                   std::string& error);

// The refusal of options the output would ignore, or empty: --quality and
// --subsampling without a JPEG output, --pad without --fit, --format with a
// tensor.
std::string check_ignored_options(const process_options& o, bool jpeg_output, bool tensor);

struct process_io {
  std::string input;
  std::string output;      // "-": standard output
  std::string out_format;  // the format of "-" (an extension)
  bool overwrite = false;  // the output may be the input
};

CLI::App* add_process_command(CLI::App& app, process_options& o, process_io& io);
int run_process(const process_options& o, const process_io& io);

// Writes a processed frame: planar output with `raw` as the three planes one
// after the other, otherwise as an image file chosen by the extension.
// "-" sends it to standard output, as an image of `format` (an extension)
// unless `raw`.
bool write_outcome(const std::string& path, const process_outcome& out, bool raw,
                   const Lumora::io::write_options& opts, std::string& error,
                   const std::string& format = "");

// A tensor's .npy file at `path`, or on standard output for "-".
bool write_tensor_output(const std::string& path, const Lumora::io::npy_type& type,
                         const std::vector<size_t>& shape, const void* data, std::string& error);

}  // namespace lumora_tool
