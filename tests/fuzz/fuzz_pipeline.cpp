// The frame pipeline's check and run with fuzzed settings and views, against
// the composition done by hand: the frame copied into aligned planes (4:2:0:
// scaled in YUV with yuv420_scale and converted with yuv420_to_rgb_planar),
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
// output kind (u8 each), view layout (u8), output stride extra (u8), tensor
// dtype and flags (u8 each), white balance (4 x u8), gamma selector (u8),
// colour (u8), then the samples.

#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hscaler/zeb_scaler.h"
#include "pipeline/pipeline.h"
#include "post_proc/frame_transforms.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "post_proc/scale_plane_mode.h"
#include "post_proc/yuv420_frame.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_to_rgb.h"
#include "utils/threading/threadpool.h"

using namespace lumora_fuzz;
using namespace Lumora;

namespace {

constexpr int MAX_FUZZ_SIDE = 700;

size_t rup(size_t x) { return round_up(x, 128); }

int plane_count(pixel_format f) {
  return f == pixel_format::rgb888 ? 1 : f == pixel_format::nv12 ? 2 : 3;
}

bool is_yuv(pixel_format f) { return f == pixel_format::nv12 || f == pixel_format::i420; }

size_t row_bytes(pixel_format f, int w, int k) {
  const auto cw = static_cast<size_t>((w + 1) / 2);
  switch (f) {
    case pixel_format::rgb888:
      return 3 * static_cast<size_t>(w);
    case pixel_format::nv12:
      return k == 0 ? static_cast<size_t>(w) : 2 * cw;
    case pixel_format::i420:
      return k == 0 ? static_cast<size_t>(w) : cw;
    default:
      return static_cast<size_t>(w);
  }
}

size_t plane_rows(pixel_format f, int h, int k) {
  return is_yuv(f) && k > 0 ? static_cast<size_t>((h + 1) / 2) : static_cast<size_t>(h);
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

  view_planes(pixel_format f, int w, int h, uint8_t layout, const input_reader& in) {
    view.format = f;
    view.width = w;
    view.height = h;
    const bool aligned = layout & 1;
    const size_t extra = aligned ? 128 * ((layout >> 1) % 2) : (layout >> 1) % 9;
    for (int k = 0; k < plane_count(f); ++k) {
      const size_t row = row_bytes(f, w, k);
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

// The view's RGB samples in aligned planes (grey never occurs: planes or rows).
void rgb_planes_of(const frame_view& v, planes_t& p) {
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x)
        p.plane(k)[size_t{p.stride} * y + x] = v.format == pixel_format::rgb888
                                                   ? v.planes[0][v.strides[0] * y + 3 * x + k]
                                                   : v.planes[k][v.strides[k] * y + x];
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

int on_done(void* ctx, void*) {
  *static_cast<bool*>(ctx) = true;
  return 0;
}

// The frame by hand into dst; false when a step refuses what the pipeline
// accepted (then checked by the caller).
bool compose(const frame_view& v, const pipeline_settings& s, uint8_t* dst) {
  const Rotate dir = degrees_to_rotate_direction(s.rotate_degrees);
  const bool turned = dir == Rotate::CW_90 || dir == Rotate::CW_270;
  const int scaled_w = turned ? s.out_height : s.out_width;
  const int scaled_h = turned ? s.out_width : s.out_height;
  std::unique_ptr<planes_t> rgb;
  if (is_yuv(v.format)) {
    scale_window c{0, 0, v.width, v.height};
    if (s.mode == scale_mode::fit &&
        scale_mode_window(v.width, v.height, scaled_w, scaled_h, s.mode, c) != res_OK)
      c = {0, 0, v.width, v.height};
    if (s.mode == scale_mode::stretch) c = {0, 0, scaled_w, scaled_h};
    const yuv420_layout_t layout =
        v.format == pixel_format::nv12 ? LUMORA_YUV420_NV12 : LUMORA_YUV420_I420;
    yuv_planes in(layout, v.width, v.height);
    for (int k = 0; k < yuv420_plane_count(layout); ++k)
      for (uint32_t y = 0; y < yuv420_plane_rows(in.f, k); ++y)
        std::memcpy(in.f.planes[k] + size_t{in.f.strides[k]} * y, v.planes[k] + v.strides[k] * y,
                    yuv420_row_bytes(in.f, k));
    yuv_planes scaled(layout, c.width, c.height);
    const int options = opts_COMPLIANT | opts_EXTEND;
    const int need = yuv420_scale(in.f, scaled.f, options, nullptr, 0);
    FUZZ_CHECK(need >= 0);
    std::vector<uint8_t> work(static_cast<size_t>(need) + 1);
    FUZZ_CHECK_EQ(yuv420_scale(in.f, scaled.f, options, work.data(), static_cast<unsigned>(need)),
                  res_OK);
    rgb = std::make_unique<planes_t>(c.width, c.height);
    const frame_params_t p{{static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height)},
                           rgb->stride,
                           rgb->lines,
                           LUMORA_FORMAT_RGB8_PLANAR};
    FUZZ_CHECK_EQ(yuv420_to_rgb_planar(scaled.f, p, rgb->base, v.matrix, v.range), 0);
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
  s.output = static_cast<output_kind>(in.u8() % 3);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FramePipeline pipeline;  // frames of every geometry, one after the other
  input_reader in(data, size);
  const auto format = static_cast<pixel_format>(in.u8() % 4);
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
  view_planes view(format, w, h, layout, in);
  view.view.matrix = geometry.matrix;
  view.view.range = geometry.range;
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
