// yuv420_scale: each plane as the scaler makes it with the chroma flags,
// NV12 and I420 chroma alike, the query, and the refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_test_frame.h"
#include "support/aligned_bytes.h"
#include "support/guarded_buffer.h"

namespace {

using namespace Lumora;
using lumora_test::aligned_bytes;
using lumora_test::CANARY;
using lumora_test::yuv420_test_frame;

constexpr yuv420_layout_t layouts[] = {LUMORA_YUV420_NV12, LUMORA_YUV420_I420};

struct size_case_t {
  int in_w, in_h, out_w, out_h;
};
const size_case_t sizes[] = {{1920, 1080, 640, 360}, {63, 41, 200, 99},  {8, 7, 7, 8},
                             {640, 480, 1280, 960},  {301, 77, 301, 77}, {129, 130, 33, 17}};

// Every byte of out's planes against a plane scaled by the scaler directly:
// the rows it wrote over their widths, the canary everywhere else.
::testing::AssertionResult same_plane(const uint8_t* got, uint32_t stride, const uint8_t* want,
                                      uint32_t want_stride, int row_bytes, int rows, int total_rows) {
  for (int y = 0; y < total_rows; ++y)
    for (uint32_t x = 0; x < stride; ++x) {
      const bool inside = y < rows && x < static_cast<uint32_t>(row_bytes);
      const int w = inside ? want[size_t{want_stride} * y + x] : CANARY;
      if (got[size_t{stride} * y + x] != w)
        return ::testing::AssertionFailure() << "(" << x << ", " << y << "): "
                                             << int{got[size_t{stride} * y + x]} << ", expected " << w;
    }
  return ::testing::AssertionSuccess();
}

TEST(Yuv420Scale, EachPlaneIsTheScalersWithTheChromaFlags) {
  uint32_t seed = 3;
  for (const yuv420_layout_t layout : layouts)
    for (const size_case_t& s : sizes)
      for (const int options : {opts_COMPLIANT | opts_EXTEND, opts_CUBIC | opts_PAD_80, int{opts_VFLIP}}) {
        SCOPED_TRACE(::testing::Message() << "layout " << int{layout} << " " << s.in_w << "x"
                                          << s.in_h << " -> " << s.out_w << "x" << s.out_h
                                          << " options " << options);
        yuv420_test_frame in(layout, s.in_w, s.in_h);
        in.randomise(++seed);
        yuv420_test_frame out(layout, s.out_w, s.out_h, 0, CANARY);
        ASSERT_EQ(yuv420_scale(in.frame(), out.frame(), options, nullptr, 0), res_OK);
        const yuv420_frame_t& f = in.frame();
        const yuv420_frame_t& o = out.frame();
        for (int k = 0; k < yuv420_plane_count(layout); ++k) {
          const int extra = k == 0 ? 0 : opts_420CHROMA | (layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
          const int in_bytes = static_cast<int>(yuv420_row_bytes(f, k));
          const int out_bytes = static_cast<int>(yuv420_row_bytes(o, k));
          const int out_rows = static_cast<int>(yuv420_plane_rows(o, k));
          aligned_bytes want(size_t{o.strides[k]} * out_rows);
          ASSERT_EQ(zebScalerDirect(in_bytes, static_cast<int>(yuv420_plane_rows(f, k)), f.planes[k],
                                    f.strides[k], out_bytes, out_rows, want.data(), o.strides[k],
                                    nullptr, options | extra, nullptr, 0),
                    res_OK);
          EXPECT_TRUE(same_plane(o.planes[k], o.strides[k], want.data(), o.strides[k], out_bytes,
                                 out_rows, out_rows))
              << "plane " << k;
        }
      }
}

// The two channels of NV12's chroma plane are scaled independently, so they
// come out as I420's U and V planes of the same samples (cubic aside, which
// interleaved chroma does bilinearly).
TEST(Yuv420Scale, Nv12ChromaMatchesI420Chroma) {
  for (const size_case_t& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.in_w << "x" << s.in_h << " -> " << s.out_w << "x" << s.out_h);
    yuv420_test_frame nv12(LUMORA_YUV420_NV12, s.in_w, s.in_h);
    yuv420_test_frame i420(LUMORA_YUV420_I420, s.in_w, s.in_h);
    nv12.randomise(s.in_w);
    const int cw = static_cast<int>(yuv420_chroma_width(s.in_w));
    const int ch = static_cast<int>(yuv420_chroma_height(s.in_h));
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) i420.u(x, y) = nv12.u(x, y), i420.v(x, y) = nv12.v(x, y);
    yuv420_test_frame nv12_out(LUMORA_YUV420_NV12, s.out_w, s.out_h);
    yuv420_test_frame i420_out(LUMORA_YUV420_I420, s.out_w, s.out_h);
    for (const int options : {opts_COMPLIANT | opts_EXTEND, int{opts_PAD_80}}) {
      ASSERT_EQ(yuv420_scale(nv12.frame(), nv12_out.frame(), options, nullptr, 0), res_OK);
      ASSERT_EQ(yuv420_scale(i420.frame(), i420_out.frame(), options, nullptr, 0), res_OK);
      int mismatches = 0;
      for (int y = 0; y < static_cast<int>(yuv420_chroma_height(s.out_h)); ++y)
        for (int x = 0; x < static_cast<int>(yuv420_chroma_width(s.out_w)); ++x)
          if (nv12_out.u(x, y) != i420_out.u(x, y) || nv12_out.v(x, y) != i420_out.v(x, y))
            ++mismatches;
      EXPECT_EQ(mismatches, 0) << "options " << options;
    }
  }
}

// A flat frame stays flat with replicated edges, whatever the ratio.
TEST(Yuv420Scale, FlatFrameStaysFlat) {
  for (const yuv420_layout_t layout : layouts)
    for (const size_case_t& s : sizes) {
      yuv420_test_frame in(layout, s.in_w, s.in_h);
      for (int y = 0; y < s.in_h; ++y)
        for (int x = 0; x < s.in_w; ++x) in.y(x, y) = 81;
      for (int y = 0; y < static_cast<int>(yuv420_chroma_height(s.in_h)); ++y)
        for (int x = 0; x < static_cast<int>(yuv420_chroma_width(s.in_w)); ++x) in.u(x, y) = 90, in.v(x, y) = 240;
      yuv420_test_frame out(layout, s.out_w, s.out_h);
      ASSERT_EQ(yuv420_scale(in.frame(), out.frame(), opts_COMPLIANT | opts_EXTEND, nullptr, 0), res_OK);
      for (int y = 0; y < s.out_h; ++y)
        for (int x = 0; x < s.out_w; ++x) ASSERT_EQ(out.y(x, y), 81) << x << ", " << y;
      for (int y = 0; y < static_cast<int>(yuv420_chroma_height(s.out_h)); ++y)
        for (int x = 0; x < static_cast<int>(yuv420_chroma_width(s.out_w)); ++x) {
          ASSERT_EQ(out.u(x, y), 90);
          ASSERT_EQ(out.v(x, y), 240);
        }
    }
}

TEST(Yuv420Scale, QueryIsTheLargestCall) {
  for (const yuv420_layout_t layout : layouts)
    for (const size_case_t& s : sizes) {
      yuv420_test_frame in(layout, s.in_w, s.in_h);
      yuv420_test_frame out(layout, s.out_w, s.out_h);
      yuv420_frame_t query = in.frame();
      query.planes[0] = nullptr;
      const int need = yuv420_scale(query, out.frame(), opts_EXTEND, nullptr, 0);
      int largest = 0;
      for (int k = 0; k < yuv420_plane_count(layout); ++k) {
        const int extra = k == 0 ? 0 : opts_420CHROMA | (layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
        largest = std::max(largest, zebScalerDirect(static_cast<int>(yuv420_row_bytes(in.frame(), k)),
                                                    static_cast<int>(yuv420_plane_rows(in.frame(), k)), nullptr, 0,
                                                    static_cast<int>(yuv420_row_bytes(out.frame(), k)),
                                                    static_cast<int>(yuv420_plane_rows(out.frame(), k)), nullptr, 0,
                                                    nullptr, opts_EXTEND | extra, nullptr, 0));
      }
      EXPECT_EQ(need, largest);
      aligned_bytes work(static_cast<size_t>(need));
      EXPECT_EQ(yuv420_scale(in.frame(), out.frame(), opts_EXTEND, work.data(), need), res_OK);
    }
}

TEST(Yuv420Scale, BadInputGetsItsCodeAndWritesNothing) {
  struct case_t {
    const char* what;
    int code;
    void (*spoil)(yuv420_frame_t& in, yuv420_frame_t& out);
  };
  const case_t cases[] = {
      {"unknown layout", res_BADSCALEPARM, [](yuv420_frame_t& i, yuv420_frame_t& o) { i.layout = o.layout = LUMORA_YUV420_MAX; }},
      {"layouts differ", res_BADSCALEPARM, [](yuv420_frame_t&, yuv420_frame_t& o) { o.layout = o.layout == LUMORA_YUV420_NV12 ? LUMORA_YUV420_I420 : LUMORA_YUV420_NV12; }},
      {"input width 6", res_BADSCALEPARM, [](yuv420_frame_t& i, yuv420_frame_t&) { i.res.width = 6; }},
      {"output height 6", res_BADSCALEPARM, [](yuv420_frame_t&, yuv420_frame_t& o) { o.res.height = 6; }},
      {"input height 65536", res_BADSCALEPARM, [](yuv420_frame_t& i, yuv420_frame_t&) { i.res.height = 65536; }},
      {"zoom beyond 64x", res_BADSCALEPARM, [](yuv420_frame_t& i, yuv420_frame_t&) { i.res.width = 7; }},
      {"input Y plane missing", res_BADMEMBUF, [](yuv420_frame_t&, yuv420_frame_t& o) { o.planes[0] = nullptr; }},
      {"output chroma misaligned", res_BADMEMBUF, [](yuv420_frame_t&, yuv420_frame_t& o) { o.planes[1] += 32; }},
      {"input chroma stride too small", res_BADMEMBUF, [](yuv420_frame_t& i, yuv420_frame_t&) { i.strides[1] = 128; }},
      {"input chroma stride of 2^32 - 128", res_BADMEMBUF, [](yuv420_frame_t& i, yuv420_frame_t&) { i.strides[1] = 0xFFFFFF80u; }},
      {"output Y stride not a multiple of 128", res_BADMEMBUF, [](yuv420_frame_t&, yuv420_frame_t& o) { o.strides[0] += 1; }},
  };
  for (const yuv420_layout_t layout : layouts)
    for (const case_t& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", layout " << int{layout});
      yuv420_test_frame in(layout, 600, 20);
      yuv420_test_frame out(layout, 500, 30, 0, CANARY);
      yuv420_frame_t i = in.frame();
      yuv420_frame_t o = out.frame();
      c.spoil(i, o);
      if (std::string(c.what) == "zoom beyond 64x") o.res.width = 500;
      EXPECT_EQ(yuv420_scale(i, o, opts_EXTEND, nullptr, 0), c.code);
      const yuv420_frame_t& untouched = out.frame();
      for (int k = 0; k < yuv420_plane_count(layout); ++k)
        for (size_t b = 0; b < size_t{untouched.strides[k]} * yuv420_plane_rows(untouched, k); ++b)
          ASSERT_EQ(untouched.planes[k][b], CANARY) << "plane " << k;
    }
}

}  // namespace
