// yuv420_scale: each plane as the scaler makes it with the chroma flags,
// NV12 and I420 chroma alike, shrinks beyond 16x as two passes per plane,
// the query, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_test_frame.h"
#include "support/aligned_bytes.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"
#include "utils/threading/threadpool.h"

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
                                      uint32_t want_stride, int row_bytes, int rows,
                                      int total_rows) {
  for (int y = 0; y < total_rows; ++y)
    for (uint32_t x = 0; x < stride; ++x) {
      const bool inside = y < rows && x < static_cast<uint32_t>(row_bytes);
      const int w = inside ? want[size_t{want_stride} * y + x] : CANARY;
      if (got[size_t{stride} * y + x] != w)
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << "): " << int{got[size_t{stride} * y + x]}
               << ", expected " << w;
    }
  return ::testing::AssertionSuccess();
}

TEST(Yuv420Scale, EachPlaneIsTheScalersWithTheChromaFlags) {
  uint32_t seed = 3;
  for (const yuv420_layout_t layout : layouts)
    for (const size_case_t& s : sizes)
      for (const int options :
           {opts_COMPLIANT | opts_EXTEND, opts_CUBIC | opts_PAD_80, int{opts_VFLIP}}) {
        SCOPED_TRACE(::testing::Message()
                     << "layout " << int{layout} << " " << s.in_w << "x" << s.in_h << " -> "
                     << s.out_w << "x" << s.out_h << " options " << options);
        yuv420_test_frame in(layout, s.in_w, s.in_h);
        in.randomise(++seed);
        yuv420_test_frame out(layout, s.out_w, s.out_h, 0, CANARY);
        ASSERT_EQ(yuv420_scale(in.frame(), out.frame(), options, nullptr, 0), res_OK);
        const yuv420_frame_t& f = in.frame();
        const yuv420_frame_t& o = out.frame();
        for (int k = 0; k < yuv420_plane_count(layout); ++k) {
          const int extra =
              k == 0 ? 0 : opts_420CHROMA | (layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
          const int in_bytes = static_cast<int>(yuv420_row_bytes(f, k));
          const int out_bytes = static_cast<int>(yuv420_row_bytes(o, k));
          const int out_rows = static_cast<int>(yuv420_plane_rows(o, k));
          aligned_bytes want(size_t{o.strides[k]} * out_rows);
          ASSERT_EQ(zebScalerDirect(in_bytes, static_cast<int>(yuv420_plane_rows(f, k)),
                                    f.planes[k], f.strides[k], out_bytes, out_rows, want.data(),
                                    o.strides[k], nullptr, options | extra, nullptr, 0),
                    res_OK);
          EXPECT_TRUE(same_plane(o.planes[k], o.strides[k], want.data(), o.strides[k], out_bytes,
                                 out_rows, out_rows))
              << "plane " << k;
        }
      }
}

int chroma_flags(yuv420_layout_t layout, int k) {
  return k == 0 ? 0 : opts_420CHROMA | (layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
}

// The intermediate side of a shrink beyond 16x: out x 2^j for the smallest
// j >= 1 that brings the pass within 16x; out when one pass serves.
int staged_side(int in, int out) {
  if (in <= 16 * out) return out;
  int mid = 2 * out;
  while (in > 16 * mid) mid *= 2;
  return mid;
}

int pitch_of(int width) { return (width + 127) / 128 * 128; }

// Plane k of `in` scaled to `out`'s plane k in two zebScalerDirect passes by
// hand (pass 1 less opts_VFLIP; both with the plane's chroma flags, so each
// pass sites its chroma against its own luma), into want (out's strides).
// Returns the work memory such a call needs: the intermediate plane plus
// the larger pass.
int two_passes(const yuv420_frame_t& in, const yuv420_frame_t& out, int k, int options,
               aligned_bytes& want) {
  const int flags = options | chroma_flags(in.layout, k);
  const int iw = static_cast<int>(yuv420_row_bytes(in, k)),
            ih = static_cast<int>(yuv420_plane_rows(in, k));
  const int ow = static_cast<int>(yuv420_row_bytes(out, k)),
            oh = static_cast<int>(yuv420_plane_rows(out, k));
  const int mw = staged_side(iw, ow), mh = staged_side(ih, oh);
  aligned_bytes mid(static_cast<size_t>(pitch_of(mw)) * mh);
  want = aligned_bytes(size_t{out.strides[k]} * oh);
  if (in.planes[k]) {
    EXPECT_EQ(zebScalerDirect(iw, ih, in.planes[k], in.strides[k], mw, mh, mid.data(), pitch_of(mw),
                              nullptr, flags & ~opts_VFLIP, nullptr, 0),
              res_OK);
    EXPECT_EQ(zebScalerDirect(mw, mh, mid.data(), pitch_of(mw), ow, oh, want.data(), out.strides[k],
                              nullptr, flags, nullptr, 0),
              res_OK);
  }
  const int q1 = zebScalerDirect(iw, ih, nullptr, 0, mw, mh, nullptr, 0, nullptr,
                                 flags & ~opts_VFLIP, nullptr, 0);
  const int q2 =
      zebScalerDirect(mw, mh, nullptr, 0, ow, oh, nullptr, 0, nullptr, flags, nullptr, 0);
  return pitch_of(mw) * mh + std::max(q1, q2);
}

// Beyond 16x on an axis each plane goes through two passes, as the RGB
// path's planes do; every kernel set gives the portable set's bytes, which
// are the passes composed by hand. The query is the largest plane's.
TEST(Yuv420Scale, ShrinksBeyond16xAreTwoPassesPerPlaneOnEverySet) {
  const size_case_t staged[] = {
      {3840, 2160, 224, 224}, {4000, 3000, 224, 224}, {999, 333, 13, 7}, {2000, 150, 9, 140}};
  uint32_t seed = 11;
  for (const yuv420_layout_t layout : layouts)
    for (const size_case_t& s : staged)
      for (const int options : {opts_COMPLIANT | opts_EXTEND, opts_VFLIP | opts_PAD_80}) {
        SCOPED_TRACE(::testing::Message()
                     << "layout " << int{layout} << " " << s.in_w << "x" << s.in_h << " -> "
                     << s.out_w << "x" << s.out_h << " options " << options);
        yuv420_test_frame in(layout, s.in_w, s.in_h);
        in.randomise(++seed);
        yuv420_test_frame out(layout, s.out_w, s.out_h, 0, CANARY);
        const yuv420_frame_t& o = out.frame();
        yuv420_frame_t query = in.frame();
        query.planes[0] = query.planes[1] = query.planes[2] = nullptr;
        std::vector<aligned_bytes> want;
        int largest = 0;
        {
          const lumora_test::portable_kernels_scope portable;
          for (int k = 0; k < yuv420_plane_count(layout); ++k) {
            want.emplace_back(0);
            largest = std::max(largest, two_passes(in.frame(), o, k, options, want.back()));
          }
        }
        const int need = yuv420_scale(query, o, options, nullptr, 0);
        EXPECT_EQ(need, largest);
        for (const std::string& set : lumora_test::runnable_kernel_sets()) {
          SCOPED_TRACE(set);
          const lumora_test::kernel_set_scope scope(set);
          aligned_bytes work(static_cast<size_t>(need));
          ASSERT_EQ(yuv420_scale(in.frame(), o, options, work.data(), need), res_OK);
          for (int k = 0; k < yuv420_plane_count(layout); ++k) {
            const int out_rows = static_cast<int>(yuv420_plane_rows(o, k));
            EXPECT_TRUE(same_plane(o.planes[k], o.strides[k], want[k].data(), o.strides[k],
                                   static_cast<int>(yuv420_row_bytes(o, k)), out_rows, out_rows))
                << "plane " << k;
          }
        }
      }
}

// Chroma sample k sits on luma sample 2k. A horizontal ramp in luma with its
// chroma sampled at those sites keeps the relation through a shrink in two
// passes: output chroma k is output luma 2k to within 3 levels, as close as
// one pass keeps them on this ramp (160 -> 12: up to 3 apart). Without the
// chroma flag in pass 2 the chroma would sit half the difference of the
// two ratios (20 and 10: 5 luma samples) off, 6 to 8 levels above its luma.
TEST(Yuv420Scale, ChromaStaysOnItsLumaThroughTwoPasses) {
  for (const yuv420_layout_t layout : layouts) {
    SCOPED_TRACE(int{layout});
    yuv420_test_frame in(layout, 160, 64);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 160; ++x) in.y(x, y) = static_cast<uint8_t>(x * 255 / 159);
      for (int cx = 0; cx < 80; ++cx) in.u(cx, y / 2) = in.v(cx, y / 2) = in.y(2 * cx, y);
    }
    yuv420_test_frame out(layout, 8, 8);
    ASSERT_EQ(yuv420_scale(in.frame(), out.frame(), opts_COMPLIANT | opts_EXTEND, nullptr, 0),
              res_OK);
    for (int cy = 0; cy < 4; ++cy)
      for (int cx = 1; cx < 3; ++cx) {
        EXPECT_NEAR(out.u(cx, cy), out.y(2 * cx, 2 * cy), 3) << cx << ", " << cy;
        EXPECT_NEAR(out.v(cx, cy), out.y(2 * cx, 2 * cy), 3) << cx << ", " << cy;
      }
  }
}

// The two channels of NV12's chroma plane are scaled independently, so they
// come out as I420's U and V planes of the same samples (cubic aside, which
// interleaved chroma does bilinearly).
TEST(Yuv420Scale, Nv12ChromaMatchesI420Chroma) {
  for (const size_case_t& s : sizes) {
    SCOPED_TRACE(::testing::Message()
                 << s.in_w << "x" << s.in_h << " -> " << s.out_w << "x" << s.out_h);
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
        for (int x = 0; x < static_cast<int>(yuv420_chroma_width(s.in_w)); ++x)
          in.u(x, y) = 90, in.v(x, y) = 240;
      yuv420_test_frame out(layout, s.out_w, s.out_h);
      ASSERT_EQ(yuv420_scale(in.frame(), out.frame(), opts_COMPLIANT | opts_EXTEND, nullptr, 0),
                res_OK);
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
        const int extra =
            k == 0 ? 0 : opts_420CHROMA | (layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
        largest = std::max(
            largest, zebScalerDirect(static_cast<int>(yuv420_row_bytes(in.frame(), k)),
                                     static_cast<int>(yuv420_plane_rows(in.frame(), k)), nullptr, 0,
                                     static_cast<int>(yuv420_row_bytes(out.frame(), k)),
                                     static_cast<int>(yuv420_plane_rows(out.frame(), k)), nullptr,
                                     0, nullptr, opts_EXTEND | extra, nullptr, 0));
      }
      EXPECT_EQ(need, largest);
      aligned_bytes work(static_cast<size_t>(need));
      EXPECT_EQ(yuv420_scale(in.frame(), out.frame(), opts_EXTEND, work.data(), need), res_OK);
    }
}

// Each plane's rows in bands on a pool: every band count gives the bytes of
// one, shrinks beyond 16x (two passes, one band) included; the query sizes
// the bands' work memory.
TEST(Yuv420Scale, BandsOnAPoolGiveTheBytesOfOne) {
  const size_case_t cases[] = {{1920, 1080, 720, 1280}, {301, 77, 640, 480}, {4000, 3000, 100, 90}};
  ThreadPool pool(3);
  for (const yuv420_layout_t layout : layouts)
    for (const size_case_t& c : cases) {
      SCOPED_TRACE(std::to_string(layout) + ": " + std::to_string(c.in_w) + "x" +
                   std::to_string(c.in_h) + " -> " + std::to_string(c.out_w) + "x" +
                   std::to_string(c.out_h));
      yuv420_test_frame in(layout, c.in_w, c.in_h);
      in.randomise(static_cast<uint32_t>(c.in_w));
      yuv420_test_frame want(layout, c.out_w, c.out_h, 0, CANARY);
      ASSERT_EQ(yuv420_scale(in.frame(), want.frame(), opts_EXTEND, nullptr, 0), res_OK);
      for (const int bands : {2, 3, 8}) {
        yuv420_test_frame got(layout, c.out_w, c.out_h, 0, CANARY);
        yuv420_frame_t query = in.frame();
        query.planes[0] = nullptr;
        const int need = yuv420_scale(query, got.frame(), opts_EXTEND, nullptr, 0, &pool, bands);
        ASSERT_GT(need, 0);
        aligned_bytes work(static_cast<size_t>(need));
        ASSERT_EQ(yuv420_scale(in.frame(), got.frame(), opts_EXTEND, work.data(),
                               static_cast<unsigned>(need), &pool, bands),
                  res_OK);
        for (int k = 0; k < yuv420_plane_count(layout); ++k)
          EXPECT_TRUE(std::equal(got.frame().planes[k],
                                 got.frame().planes[k] + size_t{got.frame().strides[k]} *
                                                             yuv420_plane_rows(got.frame(), k),
                                 want.frame().planes[k]))
              << "plane " << k << ", " << bands << " bands";
      }
      EXPECT_EQ(yuv420_scale(in.frame(), want.frame(), opts_EXTEND, nullptr, 0, &pool, 0),
                res_BADSCALEPARM);
    }
}

TEST(Yuv420Scale, BadInputGetsItsCodeAndWritesNothing) {
  struct case_t {
    const char* what;
    int code;
    void (*spoil)(yuv420_frame_t& in, yuv420_frame_t& out);
  };
  const case_t cases[] = {
      {"unknown layout", res_BADSCALEPARM,
       [](yuv420_frame_t& i, yuv420_frame_t& o) { i.layout = o.layout = LUMORA_YUV420_MAX; }},
      {"layouts differ", res_BADSCALEPARM,
       [](yuv420_frame_t&, yuv420_frame_t& o) {
         o.layout = o.layout == LUMORA_YUV420_NV12 ? LUMORA_YUV420_I420 : LUMORA_YUV420_NV12;
       }},
      {"input width 6", res_BADSCALEPARM,
       [](yuv420_frame_t& i, yuv420_frame_t&) { i.res.width = 6; }},
      {"output height 6", res_BADSCALEPARM,
       [](yuv420_frame_t&, yuv420_frame_t& o) { o.res.height = 6; }},
      {"input height 65536", res_BADSCALEPARM,
       [](yuv420_frame_t& i, yuv420_frame_t&) { i.res.height = 65536; }},
      {"zoom beyond 64x", res_BADSCALEPARM,
       [](yuv420_frame_t& i, yuv420_frame_t&) { i.res.width = 7; }},
      {"shrink beyond 256x", res_BADSCALEPARM,
       [](yuv420_frame_t& i, yuv420_frame_t& o) {
         i.res.width = 2000;
         o.res.width = 7;
       }},
      {"input Y plane missing", res_BADMEMBUF,
       [](yuv420_frame_t&, yuv420_frame_t& o) { o.planes[0] = nullptr; }},
      {"output chroma misaligned", res_BADMEMBUF,
       [](yuv420_frame_t&, yuv420_frame_t& o) { o.planes[1] += 32; }},
      {"input chroma stride too small", res_BADMEMBUF,
       [](yuv420_frame_t& i, yuv420_frame_t&) { i.strides[1] = 128; }},
      {"input chroma stride of 2^32 - 128", res_BADMEMBUF,
       [](yuv420_frame_t& i, yuv420_frame_t&) { i.strides[1] = 0xFFFFFF80u; }},
      {"output Y stride not a multiple of 128", res_BADMEMBUF,
       [](yuv420_frame_t&, yuv420_frame_t& o) { o.strides[0] += 1; }},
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
