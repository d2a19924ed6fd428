#pragma once

// The frame pipeline: one frame in any supported layout, read where it lies,
// to a network's input in the caller's memory. The frame is scaled (stretch,
// or fit / fill keeping its aspect, with the pad and edge asked for; shrinks
// beyond the scaler's one-pass limit in two stages), white-balanced,
// gamma-corrected, rotated, and written as three planes, RGB888 rows or a
// tensor.
//
// What it promises:
// - check sizes every step of a frame (scaler queries and size limits) and
//   reports the bytes the output spans, allocating nothing; run checks first.
// - A refused frame writes nothing: neither the output nor the view is
//   touched. Every refusal is a status with a readable reason; nothing is
//   thrown and nothing is logged.
// - The view is only read; the output is written only within the bytes that
//   check reports.
// - A pipeline object keeps its work memory and its processor across frames
//   of one geometry; a frame of another geometry re-sizes them. A frame of
//   the view geometry and settings it accepted last is accepted again
//   without repeating check's scaler queries. Its bytes are those of a
//   fresh object.
// - One object runs one frame at a time; objects on separate threads run
//   side by side. With settings.threads 1 (the default) a frame runs on the
//   calling thread alone. With more, its output rows are split into bands
//   that run side by side, each with its own work memory, on the pool the
//   object was given (else on threads the object starts once and keeps) and
//   on the calling thread; the bytes are those of one thread.

#include <lumora/lumora_common.h>
#include <lumora/post_proc/bayer/raw_frame.h>
#include <lumora/post_proc/gamma_correction.h>
#include <lumora/post_proc/scale_plane_mode.h>
#include <lumora/post_proc/scaler_edge.h>
#include <lumora/post_proc/tensor.h>
#include <lumora/post_proc/white_balance.h>
#include <lumora/post_proc/yuv420_to_rgb.h>
#include <lumora/utils/threading/threadpool.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Lumora {

// The layouts a view can describe (the front ends' names in quotes).
enum class pixel_format {
  rgb_planar,  // "rgbp": three 8-bit planes, R, G, B
  rgb888,      // "rgb": one plane of R, G, B triples
  nv12,        // "nv12": a Y plane, then one plane of interleaved U, V at half size
  i420,        // "i420": a Y plane, then U and V planes at half size
  bgr,         // "bgr": B, G, R triples
  // 4 bytes a pixel, R, G, B in the named order; A (alpha) and X (padding)
  // are not read.
  rgba,
  bgra,
  argb,
  abgr,
  rgbx,
  bgrx,
  xrgb,
  xbgr,
  gray,     // "gray": one plane; R = G = B = the sample
  nv21,     // "nv21": as nv12 with each pair V, U
  yv12,     // "yv12": as i420 with the V plane before the U plane
  i422,     // "i422": Y, U, V planes; chroma ceil(width / 2) x height
  yuyv,     // "yuyv": 4:2:2 packed, Y0 U Y1 V per pair of pixels
  uyvy,     // "uyvy": 4:2:2 packed, U Y0 V Y1
  i444,     // "i444": Y, U, V planes of the full size
  p010,     // "p010": as nv12 in 16-bit little-endian words, the value in the top 10 bits
  i010,     // "i010": as i420 in 16-bit little-endian words, the value in the low 10 bits
  i444_10,  // "i444_10": as i444 in 16-bit little-endian words, the low 10 bits
  // "bayer_bggr", ...: one plane of raw sensor samples in the Bayer order
  // named for the top-left 2x2 cell, at the view's bits and packing, turned
  // into 8 bits and demosaicked by the settings' raw values
  // (post_proc/bayer/raw_frame.h); the frame it makes is W x H (mhc) or
  // W/2 x H/2 (quad), read band by band, then scaled as RGB.
  bayer_bggr,
  bayer_rggb,
  bayer_grbg,
  bayer_gbrg,
};

// What each YUV format's bytes are, beside the 4:2:0 formats of today
// (Y scaled to the size w x h the frame is scaled to in YUV, the chroma
// to its share of it, then converted by yuv420_to_rgb.h's arithmetic):
// - 4:2:2: U and V (ceil(W / 2) x H) scaled to ceil(w / 2) x h with
//   opts_420CHROMA; chroma sample (j, i) serves luma columns 2j and 2j + 1
//   of row i.
// - 4:4:4: U and V scaled as Y, without opts_420CHROMA; each pixel converts
//   with its own chroma.
// - 10-bit: each word first reduced to v8 = min(255, (v10 + 2) >> 2), v10
//   the word's top ten bits (p010) or its low ten (i010, i444_10); the
//   other bits of a word are ignored. Then as the 8-bit format.
// Every format but rgbp, rgb, nv12, i420 and yv12 is read from its rows
// band by band, at any address and stride, with no copy of the frame.

// A frame in memory that the caller owns; the view never owns it. Plane k
// starts at planes[k], strides[k] bytes from one row to the next, at any
// address and any stride that holds the row (frame_view_row_bytes); the
// planes are those of the format, in its order, and unused planes are null.
// Rows are read over their bytes, except where the kernels read the planes
// in place (rgbp, nv12, i420 and yv12 with 128-byte aligned planes, strides
// multiples of 128, and for rgb_planar the three planes equally spaced by a
// multiple of 128 rows): each row is then read up to its bytes rounded up to
// 128, the last row included, as every aligned buffer of the library is.
// Other views of those formats are copied once into the pipeline's work
// memory; rgb rows whose stride is not whole pixels are read band by band.
struct frame_view {
  pixel_format format = pixel_format::rgb888;
  int width = 0;
  int height = 0;
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  size_t strides[3] = {0, 0, 0};
  // YUV formats only: how their samples turn into RGB.
  yuv_matrix_t matrix = LUMORA_YUV_BT601;
  yuv_range_t range = LUMORA_YUV_LIMITED;
  // Bayer formats only: significant bits per sample (8; 9 to 16 in 16-bit
  // little-endian containers; 10 or 12 MIPI-packed) and the packing.
  int bits = 8;
  raw_packing packing = raw_packing::none;
};

// The planes of a format (0 for a value outside the enumeration), and the
// bytes of one row (Bayer formats: of 8-bit samples) and the rows of plane
// k of a width x height frame.
int pixel_format_planes(pixel_format f);
size_t pixel_format_row_bytes(pixel_format f, int k, int width);
// The bytes of one row of the view's plane k, at its bits and packing for a
// Bayer format (0 for bits the packing does not hold).
size_t frame_view_row_bytes(const frame_view& v, int k);
size_t pixel_format_rows(pixel_format f, int k, int height);
// The front ends' name of a format ("?" for none), and the format a name
// spells (false for no format).
const char* pixel_format_name(pixel_format f);
bool pixel_format_from_name(const char* name, pixel_format& f);
// Every name, comma-separated, for messages that list them.
const char* pixel_format_names();

// A view of each layout over memory laid out as the layout's rows (stride
// in bytes).
frame_view rgb888_view(const uint8_t* pixels, int width, int height, size_t stride);
frame_view rgb_planar_view(const uint8_t* r, const uint8_t* g, const uint8_t* b, int width,
                           int height, size_t stride);
// The view of the library's 4:2:0 frame record.
frame_view yuv420_view(const yuv420_frame_t& frame, yuv_matrix_t matrix, yuv_range_t range);

// planes: three planes R, G, B; rgb888: rows of R, G, B triples; tensor:
// tensor_params_t's elements; packed: rows of pixels in packed_format's
// order, which is rgb888, bgr or one of the 32-bit orders (alpha and
// padding bytes written as 255).
enum class output_kind { planes, rgb888, tensor, packed };

// The identity curve, and round(255 * (x / 255)^(1 / g)) for a gamma g.
gamma_correction_params_t identity_lut();
gamma_correction_params_t gamma_lut(double g);
// The one rule for gamma values: finite and above 0.
bool gamma_valid(double g);

struct pipeline_settings {
  // The output's size, after rotation: 1 to 65535 each.
  int out_width = 0;
  int out_height = 0;
  // Clockwise, by the processor's rule: 45 to 134 turns 90, 135 to 224
  // turns 180, 225 to 314 turns 270, any other value not at all.
  int rotate_degrees = 0;
  // How the frame meets the output (before rotation); the pad is fit's.
  scale_mode mode = scale_mode::stretch;
  pad_mode pad = pad_mode::gray;
  // What every scaling of the frame samples beyond the image's edges.
  scaler_edge edge = scaler_edge::compliant;
  // Per channel R, G, B: white balance (the default changes nothing), then
  // a gamma curve or any 256-entry table (default: the identity).
  std::array<white_balance_params_t, 3> wb{{{0, 0, 128, 7}, {0, 0, 128, 7}, {0, 0, 128, 7}}};
  std::array<gamma_correction_params_t, 3> gamma{identity_lut(), identity_lut(), identity_lut()};
  output_kind output = output_kind::rgb888;
  pixel_format packed_format = pixel_format::rgb888;
  // planes, rgb888 and packed: pixels from one output row to the next (0:
  // out_width) and, for planes, rows from one plane to the next (0:
  // out_height). The output starts 128-byte aligned.
  uint32_t out_stride = 0;
  uint32_t out_lines = 0;
  // tensor: the elements, layout and strides; the output is its first
  // element, aligned to the element size.
  tensor_params_t tensor{};
  // Bayer views: the black level (in the samples' bits, below full scale),
  // the raw gains R, G, B (8.8 fixed point, 0 to 4096) and the demosaic.
  int black_level = 0;
  std::array<int, 3> raw_gains{{256, 256, 256}};
  demosaic_method demosaic = demosaic_method::mhc;
  // The most threads one frame runs on, the calling thread included: 1 (the
  // default) runs it on the calling thread; 0 takes one per processor core;
  // a count above the cores is served by one per core. Below 0: refused.
  int threads = 1;
  bool operator==(const pipeline_settings&) const = default;
};

// The bands a frame of these settings is split into: threads, 0 turned into
// the cores, at most one per core.
int pipeline_bands(const pipeline_settings& s);

// The pipeline's codes; 0 is success.
enum class pipeline_status : int {
  ok = 0,
  bad_settings = 1,  // an output size outside 1 to 65535, tensor values or threads refused
  bad_view = 2,      // an unknown layout, a size outside 1 to 65535, a null plane or short stride
  bad_output = 3,    // a null or misaligned output, output strides too small for the rows
  refused = 4,       // the scalers cannot serve these sizes
  too_large = 5,     // the work buffers of this geometry pass what the processor addresses
  no_memory = 6,     // work memory could not be obtained
  failed = 7,        // a stage failed on the frame: the output is incomplete
};

// A sentence for each code.
const char* pipeline_status_text(pipeline_status status);

struct pipeline_result {
  pipeline_status status = pipeline_status::ok;
  std::string reason;       // why, naming the sizes; empty on success
  size_t output_bytes = 0;  // from the output's start to the end of its last byte
  bool ok() const { return status == pipeline_status::ok; }
};

struct pipeline_state;

class FramePipeline {
 public:
  FramePipeline();
  // Runs the bands of frames with threads above 1 on `pool` (and the calling
  // thread), which must outlive the object; a run on one of pool's own
  // threads runs its bands itself, one after another.
  explicit FramePipeline(ThreadPool& pool);
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;
  FramePipeline(FramePipeline&&) noexcept;
  FramePipeline& operator=(FramePipeline&&) noexcept;
  ~FramePipeline();

  // Whether a frame of the view's layout and size can be processed with
  // these settings, and the bytes its output spans. Reads only the view's
  // format, width and height (the planes may be null); allocates nothing.
  [[nodiscard]] static pipeline_result check(const frame_view& in, const pipeline_settings& s);

  // Processes the frame into dst. On refusal nothing is written; failed
  // means a stage stopped after writing began.
  [[nodiscard]] pipeline_result run(const frame_view& in, const pipeline_settings& s, void* dst);

 private:
  std::unique_ptr<pipeline_state> state_;
};

}  // namespace Lumora
