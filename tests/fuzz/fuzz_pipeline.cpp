// The frame pipeline's check and run with fuzzed settings and views of every
// pixel format, against the composition done by hand: the frame's samples
// picked out of its bytes into aligned planes (10-bit words reduced; 4:2:0
// scaled in YUV with yuv420_scale as NV12 or I420 and converted with
// yuv420_to_rgb_planar; 4:2:2 and 4:4:4 scaled plane by plane and converted
// with yuv_rows_to_rgb_planar; Bayer frames demosaicked whole by raw_bands,
// whose bytes its own tests hold to the kernels, where the pipeline reads
// windows of them band by band),
// scaled before the processor where the mode or the staged shrink needs it
// (scale_plane_mode, zebScalerDirect's pass 1), then an RgbPlanarProcessor
// with the same white balance, gamma, rotation, edge and output. One
// pipeline object serves every input, so frames of every geometry follow one
// another through it. Every view plane and the output end at an inaccessible
// page with canaries around them. Checked: run refuses exactly what check
// refuses (same status and reason) and then writes nothing; an accepted
// frame gives the composition's bytes and writes nothing outside the bytes
// check reported; the view is never written.
//
// Input layout (little-endian, from the front): format (u8), input width,
// height, output width, height (u16 each), mode, pad, edge, quarter turns,
// output kind (u8 each; the kind is its value mod 4, a packed output's order
// the value / 4 mod 10), view layout (u8), output stride extra (u8), tensor
// dtype and flags (u8 each), white balance (4 x u8), gamma selector (u8),
// colour (u8); for Bayer formats the depth (u8: 8, 9 to 16 bits in
// containers, RAW10, RAW12, or a refused depth), black level (u16), raw
// gains (3 x u16) and demosaic (u8); then the samples.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hscaler/zeb_scaler.h"
#include "pipeline/pipeline.h"
#include "pipeline/prepare_raw.h"
#include "post_proc/bayer/raw_bands.h"
#include "post_proc/frame_transforms.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "post_proc/scale_plane_mode.h"
#include "post_proc/yuv420_frame.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_to_rgb.h"
#include "post_proc/yuv_rows_to_rgb.h"
#include "utils/threading/threadpool.h"

using namespace lumora_fuzz;
using namespace Lumora;

namespace {

constexpr int MAX_FUZZ_SIDE = 700;

size_t rup(size_t x) { return round_up(x, 128); }

constexpr int FORMATS = 27;

int plane_count(pixel_format f) { return pixel_format_planes(f); }
size_t plane_rows(pixel_format f, int h, int k) { return pixel_format_rows(f, k, h); }

bool bayer_format(pixel_format f) { return f >= pixel_format::bayer_bggr; }

// The formats beside rgb_planar and rgb888 that read as RGB: bytes per
// pixel and the bytes of R, G and B (grey: one byte for all three).
struct rgb_order {
  pixel_format format;
  int size;
  int at[3];
};
constexpr rgb_order RGB_ORDERS[] = {
    {pixel_format::bgr, 3, {2, 1, 0}},    {pixel_format::rgba, 4, {0, 1, 2}},
    {pixel_format::bgra, 4, {2, 1, 0}},   {pixel_format::argb, 4, {1, 2, 3}},
    {pixel_format::abgr, 4, {3, 2, 1}},   {pixel_format::rgbx, 4, {0, 1, 2}},
    {pixel_format::bgrx, 4, {2, 1, 0}},   {pixel_format::xrgb, 4, {1, 2, 3}},
    {pixel_format::xbgr, 4, {3, 2, 1}},   {pixel_format::gray, 1, {0, 0, 0}},
    {pixel_format::rgb888, 3, {0, 1, 2}},
};

const rgb_order* rgb_order_of(pixel_format f) {
  for (const rgb_order& o : RGB_ORDERS)
    if (o.format == f) return &o;
  return nullptr;
}

// The chroma geometry of the YUV formats: sub-sampled across (4:2:0 and
// 4:2:2) and down (4:2:0).
bool yuv_format(pixel_format f) {
  return f == pixel_format::nv12 || f == pixel_format::i420 ||
         (f >= pixel_format::nv21 && f <= pixel_format::i444_10);
}
bool chroma_across(pixel_format f) { return f != pixel_format::i444 && f != pixel_format::i444_10; }
bool chroma_down(pixel_format f) {
  return f == pixel_format::nv12 || f == pixel_format::i420 || f == pixel_format::nv21 ||
         f == pixel_format::yv12 || f == pixel_format::p010 || f == pixel_format::i010;
}

uint8_t reduce10(unsigned v10) {
  return static_cast<uint8_t>(v10 + 2 >= 1024 ? 255 : (v10 + 2) >> 2);
}

// The 16-bit word n of a row.
unsigned word_at(const uint8_t* row, size_t n) {
  return row[2 * n] | unsigned{row[2 * n + 1]} << 8;
}

// Sample (x, y) of component c (0 Y, 1 U, 2 V; chroma coordinates for
// chroma) of a YUV view, in 8 bits.
uint8_t yuv_at(const frame_view& v, int c, int x, int y) {
  const auto row = [&](int k) { return v.planes[k] + v.strides[k] * static_cast<size_t>(y); };
  switch (v.format) {
    case pixel_format::nv12:
    case pixel_format::nv21:
      if (c == 0) return row(0)[x];
      return row(1)[2 * x + ((c == 1) == (v.format == pixel_format::nv12) ? 0 : 1)];
    case pixel_format::yv12: return row(c == 0 ? 0 : 3 - c)[x];
    case pixel_format::yuyv: return c == 0 ? row(0)[2 * x] : row(0)[4 * x + (c == 1 ? 1 : 3)];
    case pixel_format::uyvy: return c == 0 ? row(0)[2 * x + 1] : row(0)[4 * x + (c == 1 ? 0 : 2)];
    case pixel_format::p010:
      return reduce10((c == 0 ? word_at(row(0), x) : word_at(row(1), 2 * x + c - 1)) >> 6);
    case pixel_format::i010:
    case pixel_format::i444_10: return reduce10(word_at(row(c), x) & 0x3FF);
    default:  // i420, i422, i444
      return row(c)[x];
  }
}

// Fills n bytes from the fuzz input, repeating it.
void fill(uint8_t* p, size_t n, const input_reader& in, uint32_t salt) {
  const uint8_t* src = in.rest();
  const size_t m = in.rest_size();
  for (size_t i = 0; i < n; ++i)
    p[i] = m ? static_cast<uint8_t>(src[(i * 7 + salt) % m] + salt)
             : static_cast<uint8_t>((i + salt) * 2654435761u >> 24);
}

// The view's planes in guarded memory: aligned with strides a multiple of
// 128 (read in place, the memory covering the last row's stride), or at odd
// addresses with rows `extra` bytes longer than their bytes.
struct view_planes {
  std::vector<std::unique_ptr<guarded_block>> blocks;
  frame_view view;
  std::vector<std::vector<uint8_t>> before;

  view_planes(const frame_view& geometry, uint8_t layout, const input_reader& in) : view(geometry) {
    const pixel_format f = view.format;
    const int h = view.height;
    const bool aligned = layout & 1;
    const size_t extra = aligned ? 128 * ((layout >> 1) % 2) : (layout >> 1) % 9;
    for (int k = 0; k < plane_count(f); ++k) {
      const size_t row = frame_view_row_bytes(view, k);
      const size_t rows = plane_rows(f, h, k);
      const size_t stride = (aligned ? rup(row) : row) + extra;
      const size_t size = (rows - 1) * stride + (aligned ? stride : row);
      blocks.push_back(std::make_unique<guarded_block>(size, aligned ? 0 : 1 + layout % 127));
      uint8_t* base = blocks.back()->data();
      fill(base, size, in, 31 * k + 5);
      view.planes[k] = base;
      view.strides[k] = stride;
      before.emplace_back(base, base + size);
    }
  }

  bool untouched() const {
    for (size_t k = 0; k < blocks.size(); ++k)
      if (!blocks[k]->outside_intact() ||
          std::memcmp(blocks[k]->data(), before[k].data(), before[k].size()) != 0)
        return false;
    return true;
  }
};

// Aligned planes owned here.
struct planes_t {
  std::vector<uint8_t> storage;
  uint8_t* base = nullptr;
  int w = 0, h = 0;
  uint32_t stride = 0, lines = 0;

  planes_t(int width, int height) : w(width), h(height) {
    stride = static_cast<uint32_t>(rup(static_cast<size_t>(w)));
    lines = static_cast<uint32_t>(rup(static_cast<size_t>(h)));
    storage.assign(3 * size_t{stride} * lines + 128, 0);
    base = reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<uintptr_t>(storage.data()), 128));
  }
  uint8_t* plane(int k) { return base + size_t{stride} * lines * k; }
};

// The view's RGB samples in aligned planes.
void rgb_planes_of(const frame_view& v, planes_t& p) {
  const rgb_order* o = rgb_order_of(v.format);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x)
        p.plane(k)[size_t{p.stride} * y + x] =
            o != nullptr ? v.planes[0][v.strides[0] * y + o->size * x + o->at[k]]
                         : v.planes[k][v.strides[k] * y + x];
}

// The Bayer view demosaicked whole into aligned planes.
void raw_planes_of(const frame_view& v, const pipeline_settings& s, planes_t& p) {
  const raw_frame_t f = raw_frame_of(v);
  std::vector<uint8_t> work(raw_bands_work_bytes(f, s.demosaic));
  raw_bands stage(f, {s.black_level, s.raw_gains, s.demosaic}, work.data());
  uint8_t* rows[3] = {p.plane(0), p.plane(1), p.plane(2)};
  stage.rows(0, stage.height(), rows, p.stride);
}

// A 4:2:0 frame in aligned planes of 128-multiple strides.
struct yuv_planes {
  std::vector<std::vector<uint8_t>> storage;
  yuv420_frame_t f{};

  yuv_planes(yuv420_layout_t layout, int w, int h) {
    f.res = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    f.layout = layout;
    storage.resize(3);
    for (int k = 0; k < yuv420_plane_count(layout); ++k) {
      f.strides[k] = static_cast<uint32_t>(rup(yuv420_row_bytes(f, k)));
      storage[k].assign(size_t{f.strides[k]} * yuv420_plane_rows(f, k) + 128, 0);
      f.planes[k] =
          reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<uintptr_t>(storage[k].data()), 128));
    }
  }
};

// One plane scaled as the pipeline's mode says (a query with from null).
int mode_scale(const pipeline_settings& s, int w, int h, const uint8_t* from, unsigned pitch,
               int to_w, int to_h, uint8_t* to, std::vector<uint8_t>* work) {
  const int options = scaler_edge_options(s.edge);
  const unsigned to_pitch = static_cast<unsigned>(rup(static_cast<size_t>(to_w)));
  void* mem = work ? work->data() : nullptr;
  const unsigned len = work ? static_cast<unsigned>(work->size()) : 0;
  if (s.mode == scale_mode::stretch)
    return zebScalerDirect(w, h, from, pitch, to_w, to_h, to, to_pitch, nullptr, options, mem, len);
  return scale_plane_mode(w, h, from, pitch, to_w, to_h, to, to_pitch, s.mode, s.pad, options, mem,
                          len);
}

// The planes `in` through the mode to scaled_w x scaled_h into `out`, or
// false when no step is needed (a stretch within one pass).
bool prescale(const pipeline_settings& s, planes_t& in, int scaled_w, int scaled_h,
              std::unique_ptr<planes_t>& out) {
  int mid_w = scaled_w, mid_h = scaled_h;
  if (s.mode == scale_mode::stretch &&
      !zebScalerStagedSize(in.w, in.h, scaled_w, scaled_h, nullptr, &mid_w, &mid_h))
    return false;
  const int need = mode_scale(s, in.w, in.h, nullptr, 0, mid_w, mid_h, nullptr, nullptr);
  FUZZ_CHECK(need >= 0);
  std::vector<uint8_t> work(static_cast<size_t>(need));
  out = std::make_unique<planes_t>(mid_w, mid_h);
  for (int k = 0; k < 3; ++k)
    FUZZ_CHECK_EQ(
        mode_scale(s, in.w, in.h, in.plane(k), in.stride, mid_w, mid_h, out->plane(k), &work),
        res_OK);
  return true;
}

// One plane (w x h in rows of w rounded up to 128) by zebScalerStaged.
void scale_plane(const std::vector<uint8_t>& in, int w, int h, int to_w, int to_h, int options,
                 uint8_t* to, unsigned to_pitch) {
  const unsigned pitch = static_cast<unsigned>(rup(static_cast<size_t>(w)));
  planes_t from(w, h);
  std::memcpy(from.base, in.data(), in.size());
  FUZZ_CHECK_EQ(zebScalerStaged(w, h, from.base, pitch, to_w, to_h, to, to_pitch, nullptr, options,
                                nullptr, 0),
                res_OK);
}

// The YUV view converted to RGB planes of w x h: as NV12 (pairs) or I420
// when 4:2:0, through yuv420_scale; 4:2:2 and 4:4:4 plane by plane through
// zebScalerStaged (the chroma with opts_420CHROMA when sub-sampled across)
// and yuv_rows_to_rgb_planar.
bool yuv_to_rgb(const frame_view& v, int w, int h, planes_t& out) {
  const int options = opts_COMPLIANT | opts_EXTEND;
  const bool across = chroma_across(v.format);
  const int cw_in = across ? (v.width + 1) / 2 : v.width;
  const int ch_in = chroma_down(v.format) ? (v.height + 1) / 2 : v.height;
  const frame_params_t p{{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                         out.stride,
                         out.lines,
                         LUMORA_FORMAT_RGB8_PLANAR};
  if (chroma_down(v.format)) {
    const bool pairs = v.format == pixel_format::nv12 || v.format == pixel_format::nv21 ||
                       v.format == pixel_format::p010;
    const yuv420_layout_t layout = pairs ? LUMORA_YUV420_NV12 : LUMORA_YUV420_I420;
    yuv_planes in(layout, v.width, v.height);
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x)
        in.f.planes[0][size_t{in.f.strides[0]} * y + x] = yuv_at(v, 0, x, y);
    for (int y = 0; y < ch_in; ++y)
      for (int x = 0; x < cw_in; ++x)
        for (int c = 1; c <= 2; ++c) {
          uint8_t* row = in.f.planes[pairs ? 1 : c] + size_t{in.f.strides[pairs ? 1 : c]} * y;
          row[pairs ? 2 * x + c - 1 : x] = yuv_at(v, c, x, y);
        }
    yuv_planes scaled(layout, w, h);
    const int need = yuv420_scale(in.f, scaled.f, options, nullptr, 0);
    FUZZ_CHECK(need >= 0);
    std::vector<uint8_t> work(static_cast<size_t>(need) + 1);
    FUZZ_CHECK_EQ(yuv420_scale(in.f, scaled.f, options, work.data(), static_cast<unsigned>(need)),
                  res_OK);
    FUZZ_CHECK_EQ(yuv420_to_rgb_planar(scaled.f, p, out.base, v.matrix, v.range), 0);
    return true;
  }
  const int cw = across ? (w + 1) / 2 : w;
  planes_t scaled(w, h);  // Y, U, V (the chroma in the first cw columns)
  for (int c = 0; c < 3; ++c) {
    const int in_w = c == 0 ? v.width : cw_in;
    const size_t pitch = rup(static_cast<size_t>(in_w));
    std::vector<uint8_t> plane(pitch * v.height, 0);
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < in_w; ++x) plane[pitch * y + x] = yuv_at(v, c, x, y);
    scale_plane(plane, in_w, v.height, c == 0 ? w : cw, h,
                c == 0 || !across ? options : options | opts_420CHROMA, scaled.plane(c),
                scaled.stride);
  }
  const yuv_rows_t rows{{scaled.plane(0), scaled.plane(1), scaled.plane(2)},
                        {scaled.stride, scaled.stride, scaled.stride},
                        w,
                        h,
                        !across};
  FUZZ_CHECK_EQ(yuv_rows_to_rgb_planar(rows, p, out.base, v.matrix, v.range), 0);
  return true;
}

int on_done(void* ctx, void*) {
  *static_cast<bool*>(ctx) = true;
  return 0;
}

// The frame by hand into dst; false when a step refuses what the pipeline
// accepted (then checked by the caller).
bool compose_frame(const frame_view& v, const pipeline_settings& s, uint8_t* dst) {
  const Rotate dir = degrees_to_rotate_direction(s.rotate_degrees);
  const bool turned = dir == Rotate::CW_90 || dir == Rotate::CW_270;
  const int scaled_w = turned ? s.out_height : s.out_width;
  const int scaled_h = turned ? s.out_width : s.out_height;
  std::unique_ptr<planes_t> rgb;
  if (yuv_format(v.format)) {
    scale_window c{0, 0, v.width, v.height};
    if (s.mode == scale_mode::fit &&
        scale_mode_window(v.width, v.height, scaled_w, scaled_h, s.mode, c) != res_OK)
      c = {0, 0, v.width, v.height};
    if (s.mode == scale_mode::stretch) c = {0, 0, scaled_w, scaled_h};
    rgb = std::make_unique<planes_t>(c.width, c.height);
    if (!yuv_to_rgb(v, c.width, c.height, *rgb)) return false;
  } else if (bayer_format(v.format)) {
    const bool quad = s.demosaic == demosaic_method::quad;
    rgb = std::make_unique<planes_t>(quad ? v.width / 2 : v.width, quad ? v.height / 2 : v.height);
    raw_planes_of(v, s, *rgb);
  } else {
    rgb = std::make_unique<planes_t>(v.width, v.height);
    rgb_planes_of(v, *rgb);
  }
  std::unique_ptr<planes_t> pre;
  planes_t* src = prescale(s, *rgb, scaled_w, scaled_h, pre) ? pre.get() : rgb.get();
  ThreadPool pool(ThreadPool::caller_thread);
  bool finished = false;
  out_buf_done_clbk_info_t done{};
  done.clbk = &on_done;
  done.clbk_ctx = &finished;
  RgbPlanarProcessor processor;
  FUZZ_CHECK_EQ(processor.init(&pool, done, s.wb.data(), s.gamma.data()), 0);
  processor.set_edge(s.edge);
  FUZZ_CHECK_EQ(processor.set_tensor_output(s.output == output_kind::tensor ? &s.tensor : nullptr),
                0);
  const auto ow = static_cast<uint32_t>(s.out_width);
  const auto oh = static_cast<uint32_t>(s.out_height);
  const frame_params_t in_params{{static_cast<uint32_t>(src->w), static_cast<uint32_t>(src->h)},
                                 src->stride,
                                 src->lines,
                                 LUMORA_FORMAT_RGB8_PLANAR};
  const frame_params_t out_params{
      {ow, oh},
      s.out_stride ? s.out_stride : ow,
      s.out_lines ? s.out_lines : oh,
      s.output == output_kind::planes ? LUMORA_FORMAT_RGB8_PLANAR : LUMORA_FORMAT_RGB888};
  const PostProcessor::process_params_t proc{s.rotate_degrees};
  if (processor.process(dst, src->base, in_params, out_params, proc) != 0) return false;
  return finished && processor.frame_status() == 0;
}

// A packed output's bytes from the planes output: R, G and B at the order's
// bytes, 255 in the byte left over, the bytes between rows untouched.
bool compose(const frame_view& v, const pipeline_settings& s, uint8_t* dst) {
  if (s.output != output_kind::packed) return compose_frame(v, s, dst);
  const rgb_order* o = rgb_order_of(s.packed_format);
  pipeline_settings three = s;
  three.output = output_kind::planes;
  three.out_stride = three.out_lines = 0;
  const size_t w = static_cast<size_t>(s.out_width), h = static_cast<size_t>(s.out_height);
  guarded_block planes(3 * w * h);
  if (!compose_frame(v, three, planes.data())) return false;
  const size_t stride = s.out_stride != 0 ? s.out_stride : w;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint8_t* px = dst + (y * stride + x) * o->size;
      if (o->size == 4) std::memset(px, 255, 4);
      for (int c = 0; c < 3; ++c) px[o->at[c]] = planes.data()[(c * h + y) * w + x];
    }
  return true;
}

pipeline_settings settings_from(input_reader& in) {
  pipeline_settings s;
  const uint16_t ow = in.u16(), oh = in.u16();
  // The high bit asks for a side beyond the pipeline's limit (a refusal).
  s.out_width = ow & 0x8000 ? 65536 + (ow & 0xff) : ow % MAX_FUZZ_SIDE;
  s.out_height = oh & 0x8000 ? 65536 + (oh & 0xff) : oh % MAX_FUZZ_SIDE;
  s.mode = static_cast<scale_mode>(in.u8() % 3);
  s.pad = static_cast<pad_mode>(in.u8() % 3);
  s.edge = in.flag() ? scaler_edge::extend : scaler_edge::compliant;
  s.rotate_degrees = 90 * (in.u8() % 4);
  const uint8_t output = in.u8();
  s.output = static_cast<output_kind>(output % 4);
  // A packed output's order: rgb888, bgr or a 32-bit order.
  s.packed_format =
      output / 4 % 10 == 0 ? pixel_format::rgb888 : static_cast<pixel_format>(3 + output / 4 % 10);
  return s;
}

void output_from(input_reader& in, pipeline_settings& s) {
  const uint8_t extra = in.u8();
  const uint8_t dtype = in.u8();
  const uint8_t flags = in.u8();
  if (s.output == output_kind::tensor) {
    s.tensor.dtype = static_cast<tensor_dtype>(dtype % 4);
    s.tensor.layout = flags & 1 ? tensor_layout::hwc : tensor_layout::chw;
    s.tensor.bgr = flags & 2;
    s.tensor.quantize =
        s.tensor.dtype == tensor_dtype::i8 || (s.tensor.dtype == tensor_dtype::u8 && (flags & 4));
    s.tensor.mean[1] = 0.25f * (flags >> 4 & 3);
    s.tensor.std[2] = 0.5f + (flags >> 6);
    s.tensor.qscale = 1.0f / 64;
    s.tensor.zero_point = s.tensor.dtype == tensor_dtype::u8 ? 128 : -3;
    const size_t e = tensor_element_size(s.tensor.dtype);
    const size_t row =
        e * static_cast<size_t>(s.out_width) * (s.tensor.layout == tensor_layout::hwc ? 3 : 1);
    if (extra & 1) s.tensor.row_stride = row + e * (extra >> 1 & 7);
  } else if (extra & 1) {
    s.out_stride = static_cast<uint32_t>(s.out_width) + (extra >> 1 & 15);
    if (s.output == output_kind::planes)
      s.out_lines = static_cast<uint32_t>(s.out_height) + (extra >> 5);
  }
}

void colour_from(input_reader& in, pipeline_settings& s, frame_view& v) {
  for (int k = 0; k < 3; ++k) s.wb[k] = {in.u8(), 0, in.u8(), static_cast<uint8_t>(in.u8() % 8)};
  const uint8_t g = in.u8();
  if (g % 3 == 1) s.gamma = {gamma_lut(0.5 + g / 64.0), identity_lut(), gamma_lut(2.2)};
  const uint8_t colour = in.u8();
  v.matrix = colour & 1 ? LUMORA_YUV_BT709 : LUMORA_YUV_BT601;
  v.range = colour & 2 ? LUMORA_YUV_FULL : LUMORA_YUV_LIMITED;
}

// The depth and raw settings of a Bayer view, some of them refused.
void raw_from(input_reader& in, pipeline_settings& s, frame_view& v) {
  if (!bayer_format(v.format)) return;
  struct raw_depth {
    int bits;
    raw_packing packing;
  };
  constexpr raw_depth depths[] = {{8, raw_packing::none},  {10, raw_packing::none},
                                  {12, raw_packing::none}, {14, raw_packing::none},
                                  {16, raw_packing::none}, {9, raw_packing::none},
                                  {10, raw_packing::mipi}, {12, raw_packing::mipi},
                                  {17, raw_packing::none}, {14, raw_packing::mipi}};
  const raw_depth d = depths[in.u8() % std::size(depths)];
  v.bits = d.bits;
  v.packing = d.packing;
  // Mostly below full scale; the high bit asks for any value (refused at
  // and above full scale).
  const uint16_t black = in.u16();
  s.black_level =
      black & 0x8000 ? black & 0x7FFF : (black & 0x7FFF) >> std::max(0, 15 - d.bits + 2);
  for (int& g : s.raw_gains) g = in.u16() % 4200;
  s.demosaic = in.flag() ? demosaic_method::quad : demosaic_method::mhc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FramePipeline pipeline;  // frames of every geometry, one after the other
  input_reader in(data, size);
  const auto format = static_cast<pixel_format>(in.u8() % FORMATS);
  const int w = in.u16() % MAX_FUZZ_SIDE;
  const int h = in.u16() % MAX_FUZZ_SIDE;
  pipeline_settings s = settings_from(in);
  const uint8_t layout = in.u8();
  output_from(in, s);
  frame_view geometry;
  geometry.format = format;
  geometry.width = w;
  geometry.height = h;
  colour_from(in, s, geometry);
  raw_from(in, s, geometry);

  const pipeline_result c = FramePipeline::check(geometry, s);
  if (!c.ok()) {
    // Refused on the sizes alone: run refuses the same way and writes nothing.
    FUZZ_CHECK_EQ(c.output_bytes, 0u);
    guarded_block out(4096);
    const pipeline_result r = pipeline.run(geometry, s, out.data());
    FUZZ_CHECK(r.status == c.status && r.reason == c.reason);
    for (size_t i = 0; i < out.size(); ++i) FUZZ_CHECK_EQ(out.data()[i], CANARY);
    FUZZ_CHECK(out.outside_intact());
    return 0;
  }
  view_planes view(geometry, layout, in);
  guarded_block out(c.output_bytes);  // 128-byte aligned, its end against the page
  const pipeline_result r = pipeline.run(view.view, s, out.data());
  FUZZ_CHECK(view.untouched());
  FUZZ_CHECK(out.outside_intact());
  if (!r.ok()) {
    // Only a step check cannot size: a packed fit its scaler refuses.
    FUZZ_CHECK(r.status == pipeline_status::refused);
    for (size_t i = 0; i < out.size(); ++i) FUZZ_CHECK_EQ(out.data()[i], CANARY);
    return 0;
  }
  FUZZ_CHECK_EQ(r.output_bytes, c.output_bytes);
  guarded_block expected(c.output_bytes);
  FUZZ_CHECK(compose(view.view, s, expected.data()));
  FUZZ_CHECK(std::memcmp(out.data(), expected.data(), c.output_bytes) == 0);
  return 0;
}
