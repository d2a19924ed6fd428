// Every refusal of check and run: its status, a reason naming the cause, and
// nothing written (neither the output nor the view). An accepted check
// allocates nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/pipeline_test_frames.h"

namespace {

// Allocations counted on this thread while `counting` is set.
thread_local bool counting = false;
thread_local size_t allocations = 0;
thread_local size_t allocated_bytes = 0;

void* counted(size_t size) noexcept {
  if (counting) {
    ++allocations;
    allocated_bytes += size;
  }
  return std::malloc(size != 0 ? size : 1);
}

void* counted_or_throw(size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every plain form of new and delete, so that all of them pair (the
// sanitizers check the pairs); the aligned forms stay the runtime's.
void* operator new(size_t size) { return counted_or_throw(size); }
void* operator new[](size_t size) { return counted_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Lumora::frame_view;
using Lumora::FramePipeline;
using Lumora::output_kind;
using Lumora::pipeline_result;
using Lumora::pipeline_settings;
using Lumora::pipeline_status;
using Lumora::pixel_format;
using lumora_test::guarded_span;
using lumora_test::view_memory;

constexpr uint8_t CANARY = 0xA5;

pipeline_settings base_settings() {
  pipeline_settings s;
  s.out_width = 64;
  s.out_height = 48;
  return s;
}

struct refusal_case {
  const char* what;
  pixel_format format;
  int in_w, in_h;
  std::function<void(frame_view&, pipeline_settings&, size_t& dst_offset)> change;
  pipeline_status status;
  const char* says;
};

TEST(PipelineRefusals, EachRefusalHasItsStatusAndReasonAndWritesNothing) {
  const float nan = std::nanf("");
  const refusal_case cases[] = {
      {"no output", pixel_format::rgb888, 32, 32,
       [](frame_view&, pipeline_settings& s, size_t&) { s.out_width = 0; },
       pipeline_status::bad_settings, "the output size 0x48 is outside"},
      {"a side beyond 65535", pixel_format::rgb888, 32, 32,
       [](frame_view&, pipeline_settings& s, size_t&) { s.out_height = 70000; },
       pipeline_status::bad_settings, "is outside 1x1 to 65535x65535"},
      {"a mean that is not a number", pixel_format::rgb888, 32, 32,
       [nan](frame_view&, pipeline_settings& s, size_t&) {
         s.output = output_kind::tensor;
         s.tensor.mean[1] = nan;
       },
       pipeline_status::bad_settings, "mean"},
      {"an unknown pixel format", pixel_format::rgb888, 32, 32,
       [](frame_view& v, pipeline_settings&, size_t&) { v.format = static_cast<pixel_format>(99); },
       pipeline_status::bad_view, "pixel format"},
      {"an empty frame", pixel_format::rgb_planar, 32, 32,
       [](frame_view& v, pipeline_settings&, size_t&) { v.height = 0; }, pipeline_status::bad_view,
       "the frame size 32x0"},
      {"a missing plane", pixel_format::i420, 32, 32,
       [](frame_view& v, pipeline_settings&, size_t&) { v.planes[2] = nullptr; },
       pipeline_status::bad_view, "plane 2 is missing"},
      {"a stride shorter than the row", pixel_format::rgb888, 32, 32,
       [](frame_view& v, pipeline_settings&, size_t&) { v.strides[0] = 95; },
       pipeline_status::bad_view, "a stride of 95 bytes cannot hold rows of 96 bytes"},
      {"an output off 128 bytes", pixel_format::rgb888, 32, 32,
       [](frame_view&, pipeline_settings&, size_t& offset) { offset = 64; },
       pipeline_status::bad_output, "aligned to 128 bytes"},
      {"a tensor off its element size", pixel_format::rgb888, 32, 32,
       [](frame_view&, pipeline_settings& s, size_t& offset) {
         s.output = output_kind::tensor;
         offset = 2;
       },
       pipeline_status::bad_output, "aligned to the tensor's element"},
      {"output rows shorter than the width", pixel_format::rgb888, 32, 32,
       [](frame_view&, pipeline_settings& s, size_t&) { s.out_stride = 63; },
       pipeline_status::bad_output, "output rows of 63 pixels"},
      {"planes shorter than the height", pixel_format::rgb888, 32, 32,
       [](frame_view&, pipeline_settings& s, size_t&) {
         s.output = output_kind::planes;
         s.out_lines = 47;
       },
       pipeline_status::bad_output, "planes of 47 rows"},
      {"tensor rows that overlap", pixel_format::rgb888, 32, 32,
       [](frame_view&, pipeline_settings& s, size_t&) {
         s.output = output_kind::tensor;
         s.tensor.row_stride = 8;
       },
       pipeline_status::bad_output, "stride"},
      {"a fit of a 3x3 frame", pixel_format::rgb888, 3, 3,
       [](frame_view&, pipeline_settings& s, size_t&) { s.mode = Lumora::scale_mode::fit; },
       pipeline_status::refused, "cannot fit 3x3 into 64x48"},
      {"a 4:2:0 frame below 7 pixels", pixel_format::nv12, 6, 32,
       [](frame_view&, pipeline_settings&, size_t&) {}, pipeline_status::refused,
       "each side must be 7 to 65535 pixels"},
      {"a 4:2:0 zoom beyond 64x", pixel_format::nv12, 8, 8,
       [](frame_view&, pipeline_settings& s, size_t&) { s.out_width = 600; },
       pipeline_status::refused, "the horizontal zoom 8 -> 600 is 75.0x, beyond 64x"},
      {"frame buffers beyond 4 GiB", pixel_format::rgb888, 4096, 4096,
       [](frame_view&, pipeline_settings& s, size_t&) { s.out_width = s.out_height = 40000; },
       pipeline_status::too_large, "must stay below 4 GiB"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    const view_memory m(c.format, c.in_w, c.in_h, false, 3);
    frame_view v = m.view();
    pipeline_settings s = base_settings();
    size_t offset = 0;
    c.change(v, s, offset);
    const std::vector<uint8_t> before = m.snapshot();
    guarded_span out(64 * 48 * 3 * 4 + 128, CANARY);
    FramePipeline p;
    const pipeline_result r = p.run(v, s, out.data() + offset);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
    EXPECT_EQ(r.output_bytes, 0u);
    EXPECT_EQ(out.bytes(), std::vector<uint8_t>(out.size(), CANARY)) << "the output was written";
    EXPECT_EQ(m.snapshot(), before) << "the view was written";
    EXPECT_STRNE(Lumora::pipeline_status_text(r.status), "unknown pipeline status");
  }
}

TEST(PipelineRefusals, ANullOutputIsRefused) {
  const view_memory m(pixel_format::rgb888, 32, 32, false, 0);
  FramePipeline p;
  const pipeline_result r = p.run(m.view(), base_settings(), nullptr);
  EXPECT_EQ(r.status, pipeline_status::bad_output);
}

// A frame the processor's chain refuses (RGB888 rows wider than its copy
// addresses, in memory reserved but never touched) is an error, not an
// output, and here nothing was written.
TEST(PipelineRefusals, AFrameTheChainFailsIsAnError) {
  const view_memory m(pixel_format::rgb_planar, 40, 30, false, 0);
  pipeline_settings s = base_settings();
  s.out_height = 4;
  s.out_stride = 800u << 20;
  const pipeline_result c = FramePipeline::check(m.view(), s);
  ASSERT_TRUE(c.ok()) << c.reason;
  void* map = mmap(nullptr, c.output_bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* out = static_cast<uint8_t*>(map);
  FramePipeline p;
  const pipeline_result r = p.run(m.view(), s, out);
  EXPECT_EQ(r.status, pipeline_status::failed);
  EXPECT_EQ(r.reason.rfind("the processor failed in configuring the frame: ", 0), 0u) << r.reason;
  for (size_t row = 0; row < 4; ++row)
    for (size_t x = 0; x < 3 * 64; ++x)
      ASSERT_EQ(out[3 * row * s.out_stride + x], 0) << "row " << row;
  munmap(map, c.output_bytes);
}

TEST(PipelineRefusals, CheckReportsTheOutputBytesAndAllocatesNothing) {
  struct output_case {
    output_kind output;
    uint32_t stride, lines;
    size_t bytes;
  };
  const output_case outputs[] = {
      {output_kind::rgb888, 0, 0, 64 * 48 * 3},
      {output_kind::rgb888, 100, 0, 3 * (47 * 100 + 64)},
      {output_kind::planes, 0, 0, 64 * 48 * 3},
      {output_kind::planes, 128, 50, (2 * 50 + 47) * 128 + 64},
      {output_kind::tensor, 0, 0, 64 * 48 * 3 * 4},
  };
  for (const pixel_format format :
       {pixel_format::rgb888, pixel_format::rgb_planar, pixel_format::nv12, pixel_format::i420})
    for (const output_case& o : outputs) {
      frame_view v;
      v.format = format;
      v.width = 1283;  // beyond the one-pass shrink: the staged plan is queried too
      v.height = 71;
      pipeline_settings s = base_settings();
      s.output = o.output;
      s.out_stride = o.stride;
      s.out_lines = o.lines;
      s.mode = Lumora::scale_mode::fill;
      allocations = 0;
      counting = true;
      const pipeline_result r = FramePipeline::check(v, s);
      counting = false;
      EXPECT_TRUE(r.ok()) << r.reason;
      EXPECT_EQ(r.output_bytes, o.bytes);
      EXPECT_EQ(allocations, 0u);
    }
}

// A 12 MP raw frame to a network's input takes below 4 MB of work memory
// on every route: the rows are demosaicked a band at a time into the
// scaler's ring, never into a frame. Every byte allocated during the first
// run counts, the output-sized frames of the processor included.
TEST(PipelineWorkMemory, RawFramesOf4056x3040TakeBelow4MB) {
  struct memory_case {
    int bits;
    Lumora::raw_packing packing;
    Lumora::demosaic_method demosaic;
    output_kind output;
    int out_w, out_h;
    Lumora::scale_mode mode;
  };
  using Lumora::demosaic_method;
  using Lumora::raw_packing;
  const memory_case cases[] = {
      {10, raw_packing::mipi, demosaic_method::mhc, output_kind::rgb888, 320, 320,
       Lumora::scale_mode::fit},
      {8, raw_packing::none, demosaic_method::mhc, output_kind::tensor, 224, 224,
       Lumora::scale_mode::stretch},
      {8, raw_packing::none, demosaic_method::quad, output_kind::tensor, 224, 224,
       Lumora::scale_mode::fill},
      {16, raw_packing::none, demosaic_method::mhc, output_kind::planes, 224, 224,
       Lumora::scale_mode::stretch},
      {12, raw_packing::mipi, demosaic_method::quad, output_kind::tensor, 224, 224,
       Lumora::scale_mode::fit},
  };
  for (const memory_case& c : cases) {
    frame_view v;
    v.format = pixel_format::bayer_rggb;
    v.width = 4056;
    v.height = 3040;
    v.bits = c.bits;
    v.packing = c.packing;
    v.strides[0] = Lumora::frame_view_row_bytes(v, 0);
    std::vector<uint8_t> raw(v.strides[0] * v.height, 0x5A);
    v.planes[0] = raw.data();
    pipeline_settings s = base_settings();
    s.out_width = c.out_w;
    s.out_height = c.out_h;
    s.output = c.output;
    s.mode = c.mode;
    s.tensor.dtype = Lumora::tensor_dtype::f32;
    s.demosaic = c.demosaic;
    const pipeline_result checked = FramePipeline::check(v, s);
    ASSERT_TRUE(checked.ok()) << checked.reason;
    guarded_span out((checked.output_bytes + 127) / 128 * 128);
    FramePipeline p;
    allocated_bytes = 0;
    counting = true;
    const pipeline_result r = p.run(v, s, out.data());
    counting = false;
    EXPECT_TRUE(r.ok()) << r.reason;
    EXPECT_LT(allocated_bytes, 4u << 20) << c.bits << " bits to " << c.out_w << "x" << c.out_h;
  }
}

}  // namespace
