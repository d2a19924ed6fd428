// Every kernel set must give the portable set's bytes: the scaler and the
// frame operations run on each over randomised widths (odd, one to four
// vectors, long rows), and every byte of the output buffers, the padding
// beyond each row included, is compared.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "lumora_kernels.h"
#include "pipeline/packed_output.h"
#include "post_proc/frame_transforms.h"
#include "post_proc/gamma_correction.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/white_balance.h"
#include "post_proc/yuv420_test_frame.h"
#include "post_proc/yuv420_to_rgb.h"
#include "post_proc/yuv_rows_to_rgb.h"
#include "support/aligned_bytes.h"
#include "support/kernel_sets.h"
#include "utils/buffer_utils.h"

namespace {

using lumora_test::aligned_bytes;

// Rounds the width up to a multiple of 128 and adds another 128, so a row has at least 128 bytes
// of padding after its last whole vector: 1 and 128 both give 256, 129 gives 384.
int pitch_for(int width) { return (width + 127) / 128 * 128 + 128; }

// Widths of every kind the kernels tell apart, drawn once from a fixed seed.
std::vector<int> random_widths() {
  // The seed is fixed inside the function, so each test that calls it walks the same list.
  // Repeated widths are possible and harmless. How the distribution maps the generator's values is
  // up to the standard library, so the drawn widths can differ between platforms.
  std::mt19937 rng(20261222);
  std::vector<int> widths = {1, 127, 128, 129, 511, 512};
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Draws 0 to 63, giving odd widths from 1 to 127.
  for (int i = 0; i < 3; ++i) widths.push_back(2 * draw(0, 63) + 1);  // odd, one vector
  // Takes 0 to 127 off a whole number of vectors, which reaches 1 to 512: 2 vectors less 100 is
  // 156.
  for (int i = 0; i < 4; ++i) widths.push_back(draw(1, 4) * 128 - draw(0, 127));
  for (int i = 0; i < 3; ++i) widths.push_back(draw(1500, 4100));  // long rows
  return widths;
}

// Keeps the low byte of each generator value, so equal seeds give equal planes and a failing case
// can be repeated. Returning the block moves or elides its vector, which keeps the allocation and
// with it the aligned address.
aligned_bytes random_plane(size_t bytes, uint32_t seed) {
  aligned_bytes p(bytes);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < bytes; ++i) p.data()[i] = static_cast<uint8_t>(rng());
  return p;
}

// Runs op (which writes into a fresh buffer of out_bytes, filled with a
// marker) on the named kernel set and on the portable set, and returns
// whether both succeed and both buffers agree byte for byte.
::testing::AssertionResult same_as_portable(const std::string& set, size_t out_bytes,
                                            const std::function<int(uint8_t*)>& op) {
  // Both buffers start from the same marker, so a byte that neither set writes compares equal,
  // while a stray write by one set shows up as a difference unless it happens to store 0xA5.
  aligned_bytes fast(out_bytes, 0xA5);
  aligned_bytes portable(out_bytes, 0xA5);
  int r_fast = 0;
  {
    // The inner block ends the scope before the portable run starts, so the set that was active on
    // entry is back by then.
    const lumora_test::kernel_set_scope scope(set);
    // Without this check op would run on whatever set is active, and the comparison could pass
    // without having tested the named one.
    if (!scope.ok()) return ::testing::AssertionFailure() << "cannot force " << set;
    r_fast = op(fast.data());
  }
  int r_portable = 0;
  {
    const lumora_test::portable_kernels_scope scope;
    // This is the second call of the same op, so an op must leave its captured inputs unchanged or
    // the two runs would not see the same data.
    r_portable = op(portable.data());
  }
  // Results are checked before bytes, because two calls that both fail early could leave two
  // identical marker buffers.
  if (r_fast != 0 || r_portable != 0)
    return ::testing::AssertionFailure() << "results " << r_fast << " / " << r_portable;
  // Stops at the first difference. Dividing the reported index by the output pitch locates it:
  // byte 600 at pitch 256 is row 2, column 88. The int conversions make the values print as
  // numbers instead of characters.
  for (size_t i = 0; i < out_bytes; ++i)
    if (fast.data()[i] != portable.data()[i])
      return ::testing::AssertionFailure()
             << "byte " << i << ": " << int{fast.data()[i]} << " / " << int{portable.data()[i]};
  return ::testing::AssertionSuccess();
}

// One instance per kernel set the build carries beside the portable one; a
// set this processor cannot run is reported as skipped.
class KernelSets : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the bodies can assume that the
    // set is runnable.
    if (!Lumora::kernel_set_supported(GetParam().c_str()))
      GTEST_SKIP() << "this processor cannot run the " << GetParam() << " kernel set";
  }
  ::testing::AssertionResult same(size_t out_bytes, const std::function<int(uint8_t*)>& op) {
    return same_as_portable(GetParam(), out_bytes, op);
  }
};

// One scaler configuration, applied to every random width. Heights are fixed, while the output
// width follows from x_ratio; the last two members have defaults so that most cases can leave them
// out.
struct scale_case_t {
  const char* name;
  double x_ratio;  // out_width / in_width
  int in_height;
  int out_height;
  int options;
  float x_scale = 0.0f;  // with x_offset, when not 0; else derived from the widths
  float x_offset = 0.0f;
};

// Runs each configuration at each width, leaving out the pairs whose input or output gets too
// narrow, and compares whole output buffers through same().
TEST_P(KernelSets, ScalerGivesTheSameBytesAsPortable) {
  const scale_case_t cases[] = {
      {"shrink", 0.41, 23, 9, opts_EXTEND},
      {"exact 2:1", 0.5, 20, 10, opts_EXTEND},
      {"exact 2:1 shifted left", 0.5, 20, 10, opts_EXTEND, 0.5f, -13.25f},
      {"exact 2:1 shifted right, padded", 0.5, 21, 11, opts_PAD_80, 0.5f, 17.5f},
      {"pre-shrink", 0.07, 40, 5, opts_EXTEND},
      {"pre-shrink x2", 0.11, 17, 6, opts_XINTERLEAVE2 | opts_PAD_80},
      {"pre-shrink by 2, two channels", 0.34, 30, 11, opts_XINTERLEAVE2 | opts_EXTEND},
      {"pre-shrink by 2, two channels, rows zoomed", 0.34, 9, 20, opts_XINTERLEAVE2 | opts_PAD_80},
      {"zoom bilinear", 1.7, 9, 21, opts_EXTEND},
      {"exact 2x bilinear shifted left", 2.0, 9, 18, opts_EXTEND, 2.0f, -5.3f},
      {"exact 2x bilinear shifted right, padded", 2.0, 10, 20, opts_PAD_80, 2.0f, 3.1f},
      {"zoom cubic", 2.3, 11, 25, opts_CUBIC | opts_EXTEND},
      {"zoom x2 padded", 1.3, 8, 13, opts_XINTERLEAVE2 | opts_PAD_80},
      {"unity", 1.0, 12, 12, opts_EXTEND},
      {"unity flipped", 1.0, 7, 9, opts_VFLIP | opts_PAD_80},
  };
  for (const int in_w : random_widths()) {
    for (const scale_case_t& c : cases) {
      // Rounds to the nearest width: 129 at ratio 0.41 is 52.89, which gives 53.
      int out_w = static_cast<int>(in_w * c.x_ratio + 0.5);
      // Two interleaved channels need whole byte pairs, so the low bit is cleared: 127 at ratio
      // 0.34 rounds to 43 and becomes 42. The input width gets the same treatment below, 127
      // becoming 126.
      if (c.options & opts_XINTERLEAVE2) out_w &= ~1;
      // Tiny outputs of the strong shrinks exceed the largest ratio.
      if (out_w < 2 || (c.x_ratio < 0.2 && out_w < 4)) continue;
      const int in_w_eff = (c.options & opts_XINTERLEAVE2) ? in_w & ~1 : in_w;
      // Catches what the output check lets through: width 1 at ratio 1.7 gives an output of 2 from
      // an input of only 1.
      if (in_w_eff < 2) continue;
      const int in_pitch = pitch_for(in_w_eff);
      const int out_pitch = pitch_for(out_w);
      aligned_bytes in =
          random_plane(size_t{static_cast<unsigned>(in_pitch)} * (c.in_height + 1), in_w);
      // Element 0 carries the scale and element 2 the offset. The array is handed over only when
      // x_scale is not 0; the other cases pass nullptr.
      const float scales[4] = {c.x_scale, 0.0f, c.x_offset, 0.0f};
      SCOPED_TRACE(::testing::Message() << c.name << " " << in_w_eff << " -> " << out_w);
      // The output has one row more than the scaler is asked for, so a write past the last row by
      // one set is compared as well.
      EXPECT_TRUE(
          same(size_t{static_cast<unsigned>(out_pitch)} * (c.out_height + 1), [&](uint8_t* out) {
            return zebScalerDirect(in_w_eff, c.in_height, in.data(), in_pitch, out_w, c.out_height,
                                   out, out_pitch, c.x_scale != 0.0f ? scales : nullptr, c.options,
                                   nullptr, 0);
          }));
    }
  }
}

TEST_P(KernelSets, FrameOperationsGiveTheSameBytesAsPortable) {
  using namespace Lumora;
  const white_balance_params_t wb = {13, 7, 181, 7};
  gamma_correction_params_t gamma;
  // The division binds tighter than the exclusive or, so entry 7 is 0 ^ 5 = 5, entry 8 is 0 and
  // entry 255 is 255 ^ 5 = 250. The table is therefore not monotonic, and no value leaves the
  // 8-bit range.
  for (int i = 0; i < 256; ++i) gamma.lut[i] = static_cast<uint8_t>((i * i) / 255 ^ (i & 5));
  for (const int w : random_widths()) {
    // Heights vary with the width from 1 to 37; width 129 gives 19.
    const int h = 1 + w % 37;
    // Rows are read and written over whole vectors, the transposes over the
    // input rounded up to 128 in both directions.
    const int stride = pitch_for(w);
    // Transposed rows are h pixels long, so their stride comes from the height.
    const int t_stride = pitch_for(h);
    // The cast to unsigned comes first because brace initialisation rejects a signed int as
    // narrowing; the products that use the result are then computed in size_t.
    const auto rounded = [](int n) { return size_t{static_cast<unsigned>((n + 127) / 128 * 128)}; };
    // One row is added beyond the rounded height. For 129x19 the plane is 384 * 129 bytes and the
    // transposed one 256 * 257.
    const size_t plane_bytes = size_t{static_cast<unsigned>(stride)} * (rounded(h) + 1);
    const size_t t_bytes = size_t{static_cast<unsigned>(t_stride)} * (rounded(w) + 1);
    aligned_bytes in = random_plane(plane_bytes, w * 7 + 1);
    uint8_t* src = in.data();
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    using plane_op = std::function<int(uint8_t*)>;
    int off = 0;
    // Each operation is paired with the size of its output: quarter turns and the transpose use
    // the transposed layout, the half turn keeps the input's. The lambdas capture this iteration's
    // variables by reference, so they must run before it ends.
    const std::pair<size_t, plane_op> ops[] = {
        {plane_bytes, [&](uint8_t* o) { return flip_horizontally(w, h, stride, stride, src, o); }},
        {plane_bytes, [&](uint8_t* o) { return flip_vertically(w, h, stride, stride, src, o); }},
        {t_bytes, [&](uint8_t* o) { return transpose(w, h, stride, t_stride, src, o); }},
        {t_bytes,
         [&](uint8_t* o) { return rotate(w, h, stride, t_stride, off, Rotate::CW_90, src, o); }},
        {plane_bytes,
         [&](uint8_t* o) { return rotate(w, h, stride, stride, off, Rotate::CW_180, src, o); }},
        {t_bytes,
         [&](uint8_t* o) { return rotate(w, h, stride, t_stride, off, Rotate::CW_270, src, o); }},
        {plane_bytes, [&](uint8_t* o) { return white_balance(w, h, stride, stride, wb, src, o); }},
        {plane_bytes,
         [&](uint8_t* o) { return gamma_correction(w, h, stride, stride, gamma, src, o); }},
    };
    for (size_t k = 0; k < std::size(ops); ++k) {
      // The number is the position in ops, counted from 0: 2 is the transpose, 3 to 5 are the
      // rotations, 6 is white balance and 7 gamma.
      SCOPED_TRACE(::testing::Message() << "operation " << k);
      EXPECT_TRUE(same(ops[k].first, ops[k].second));
    }
    // These planes hold exactly h rows each, with no rounding up to 128, and the buffers below are
    // sized to match.
    const frame_params_t planar = {{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                                   static_cast<uint32_t>(stride),
                                   static_cast<uint32_t>(h),
                                   LUMORA_FORMAT_RGB8_PLANAR};
    aligned_bytes planes = random_plane(3 * size_t{static_cast<unsigned>(stride)} * h, w);
    const RgbPlanarPtrs in_ptrs(planes.data(), planar);
    const int out_stride = 3 * stride;
    EXPECT_TRUE(same(size_t{static_cast<unsigned>(out_stride)} * h, [&](uint8_t* o) {
      return rgb_planar_to_rgb_packed(w, h, stride, out_stride, in_ptrs, o);
    }));
    aligned_bytes packed = random_plane(size_t{static_cast<unsigned>(out_stride)} * h, 3 * w);
    // Packed input rows lie back to back at 3 * w bytes, so at width 129 they start 387 bytes
    // apart and mostly off vector boundaries. The buffer is sized with the larger out_stride and
    // covers them.
    EXPECT_TRUE(same(3 * size_t{static_cast<unsigned>(stride)} * h, [&](uint8_t* o) {
      return rgb_packed_to_rgb_planar(w, h, 3 * w, stride, packed.data(), RgbPlanarPtrs(o, planar));
    }));
  }
}

// The transposes take other block walks when a stride is a multiple of 512
// or 2048.
TEST_P(KernelSets, TransposesOnAliasingStridesGiveTheSameBytes) {
  using namespace Lumora;
  struct stride_case_t {
    int w, h, stride, t_stride;
  };
  // In each case at least one stride is a multiple of 512: both in the first two, only the input's
  // in the third, only the output's in the last. Every t_stride still holds the height rounded up
  // to 128, as 640 does for 513.
  const stride_case_t cases[] = {
      {1000, 300, 1024, 512}, {77, 200, 512, 4096}, {130, 513, 2048, 640}, {260, 90, 384, 1024}};
  for (const auto& c : cases) {
    const auto rounded = [](int n) { return size_t{static_cast<unsigned>((n + 127) / 128 * 128)}; };
    aligned_bytes in = random_plane(size_t{static_cast<unsigned>(c.stride)} * rounded(c.h), c.w);
    // The output needs as many rows as the input width rounded up to 128, so width 130 takes 256
    // rows.
    const size_t t_bytes = size_t{static_cast<unsigned>(c.t_stride)} * rounded(c.w);
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " " << c.stride << "/" << c.t_stride);
    int off = 0;
    EXPECT_TRUE(same(t_bytes, [&](uint8_t* o) {
      return transpose(c.w, c.h, c.stride, c.t_stride, in.data(), o);
    }));
    // Only the quarter turns fit this output layout; a half turn keeps rows of w bytes, and 1000
    // bytes would not fit the first case's t_stride of 512.
    for (const Rotate r : {Rotate::CW_90, Rotate::CW_270})
      EXPECT_TRUE(same(t_bytes, [&](uint8_t* o) {
        return rotate(c.w, c.h, c.stride, c.t_stride, off, r, in.data(), o);
      }));
  }
}

// The plane copies move blocks with each set's own moves: short and long
// rows, back-to-back rows as one block, and blocks beyond the streaming
// threshold, at odd output addresses.
TEST_P(KernelSets, PlaneCopiesGiveTheSameBytesAsPortable) {
  using namespace Lumora;
  struct copy_case_t {
    int w, h, in_stride, out_stride, out_offset;
  };
  // Where both strides equal the width the plane is one unbroken block: 1920x1080, then 4096x4097,
  // which is 16,781,312 bytes or one row more than 16 MiB. The last case moves 17,000,000 bytes in
  // separate rows, with gaps of 1 and 3 bytes.
  const copy_case_t cases[] = {{100, 9, 130, 101, 1},
                               {2500, 30, 2600, 2500, 0},
                               {1920, 1080, 1920, 1920, 3},
                               {4096, 4097, 4096, 4096, 0},
                               {5000, 3400, 5001, 5003, 61}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " " << c.in_stride << "/"
                                      << c.out_stride << " +" << c.out_offset);
    aligned_bytes in = random_plane(size_t{static_cast<unsigned>(c.in_stride)} * c.h, c.w);
    // The offset is added so that the shifted last row still fits. The bytes before it are
    // compared too.
    const size_t out_bytes = size_t{static_cast<unsigned>(c.out_stride)} * c.h + c.out_offset;
    EXPECT_TRUE(same(out_bytes, [&](uint8_t* o) {
      return copy(c.w, c.h, c.in_stride, c.out_stride, in.data(), o + c.out_offset);
    }));
    // The same rectangle goes through the second copy routine, which takes the destination and its
    // stride ahead of the source. The lambda returns 0 itself, so here the byte comparison is the
    // whole check.
    EXPECT_TRUE(same(out_bytes, [&](uint8_t* o) {
      opt_memcpy_rect(o + c.out_offset, c.w, c.h, c.out_stride, in.data(), c.in_stride);
      return 0;
    }));
  }
  // Same-size scaling with pitch equal to width, so both planes are gapless blocks of 16 MiB. The
  // option value doubles as the seed.
  for (const int opts : {opts_EXTEND, opts_VFLIP}) {
    const int w = 4096, h = 4096;
    aligned_bytes in = random_plane(size_t{w} * h, opts);
    EXPECT_TRUE(same(size_t{w} * h, [&](uint8_t* o) {
      return zebScalerDirect(w, h, in.data(), w, w, h, o, w, nullptr, opts, nullptr, 0);
    }));
  }
}

// Both layouts and all four matrices, the rows' padding (converted from
// the input's padding) included.
TEST_P(KernelSets, Yuv420ConversionGivesTheSameBytesAsPortable) {
  using namespace Lumora;
  for (const int w : random_widths()) {
    if (w < 4) continue;
    // Heights run from 4 to 16, odd ones included: 127 gives 14 and 129 gives 16.
    const int h = 4 + w % 13;
    for (const yuv420_layout_t layout : {LUMORA_YUV420_NV12, LUMORA_YUV420_I420}) {
      lumora_test::yuv420_test_frame in(layout, w, h);
      in.randomise(static_cast<uint32_t>(w * 3 + layout));
      // Each output plane has 128 scanlines although at most 16 hold picture rows, so the
      // comparison also covers what a set does below the picture.
      const frame_params_t out = {{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                                  static_cast<uint32_t>(pitch_for(w)),
                                  static_cast<uint32_t>((h + 127) / 128 * 128),
                                  LUMORA_FORMAT_RGB8_PLANAR};
      for (const yuv_matrix_t m : {LUMORA_YUV_BT601, LUMORA_YUV_BT709})
        for (const yuv_range_t r : {LUMORA_YUV_LIMITED, LUMORA_YUV_FULL}) {
          SCOPED_TRACE(::testing::Message() << w << "x" << h << " layout " << int{layout}
                                            << " matrix " << int{m} << " range " << int{r});
          EXPECT_TRUE(same(3 * size_t{out.stride} * out.num_scanlines, [&](uint8_t* o) {
            return yuv420_to_rgb_planar(in.frame(), out, o, m, r);
          }));
        }
    }
  }
}

// 4:2:2 and 4:4:4 rows (every luma row with its chroma row) and all four
// matrices, the rows' padding included.
TEST_P(KernelSets, YuvRowsConversionGivesTheSameBytesAsPortable) {
  using namespace Lumora;
  for (const int w : random_widths()) {
    if (w < 4) continue;
    const int h = 4 + w % 7;
    for (const bool full : {false, true}) {
      // Halved chroma rounds up so that an odd last pixel keeps its sample: 129 luma samples go
      // with 65 chroma samples. The chroma pitch is then 256 against 384 for luma.
      const int cw = full ? w : (w + 1) / 2;
      const size_t pitch = static_cast<size_t>(pitch_for(w));
      const size_t chroma_pitch = static_cast<size_t>(pitch_for(cw));
      // Each plane has its own seed, so a set that mixed up two planes would give different bytes.
      aligned_bytes y = random_plane(pitch * h, static_cast<uint32_t>(w));
      aligned_bytes u = random_plane(chroma_pitch * h, static_cast<uint32_t>(w + 1));
      aligned_bytes v = random_plane(chroma_pitch * h, static_cast<uint32_t>(w + 2));
      // Holds bare pointers into y, u and v, which must stay alive until the conversions below are
      // done.
      const yuv_rows_t in{{y.data(), u.data(), v.data()},
                          {static_cast<uint32_t>(pitch), static_cast<uint32_t>(chroma_pitch),
                           static_cast<uint32_t>(chroma_pitch)},
                          w,
                          h,
                          full};
      const frame_params_t out = {{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                                  static_cast<uint32_t>(pitch),
                                  static_cast<uint32_t>((h + 127) / 128 * 128),
                                  LUMORA_FORMAT_RGB8_PLANAR};
      for (const yuv_matrix_t m : {LUMORA_YUV_BT601, LUMORA_YUV_BT709})
        for (const yuv_range_t r : {LUMORA_YUV_LIMITED, LUMORA_YUV_FULL}) {
          SCOPED_TRACE(::testing::Message() << w << "x" << h << (full ? " 4:4:4" : " 4:2:2")
                                            << " matrix " << int{m} << " range " << int{r});
          EXPECT_TRUE(same(3 * size_t{out.stride} * out.num_scanlines,
                           [&](uint8_t* o) { return yuv_rows_to_rgb_planar(in, out, o, m, r); }));
        }
    }
  }
}

// Every packed order, rows at odd addresses and strides.
TEST_P(KernelSets, PackedOutputsGiveTheSameBytesAsPortable) {
  using namespace Lumora;
  const pixel_format orders[] = {pixel_format::rgb888, pixel_format::bgr,  pixel_format::rgba,
                                 pixel_format::bgra,   pixel_format::argb, pixel_format::abgr,
                                 pixel_format::rgbx,   pixel_format::bgrx, pixel_format::xrgb,
                                 pixel_format::xbgr};
  for (const int w : random_widths()) {
    const int h = 3;
    const uint32_t stride = static_cast<uint32_t>(pitch_for(w));
    // Three planes of 128 scanlines each, though only the first 3 rows are packed; pack_planes is
    // given the same 128 as the plane height.
    aligned_bytes planes = random_plane(3 * size_t{stride} * 128, static_cast<uint32_t>(w));
    for (const pixel_format f : orders) {
      const size_t px = static_cast<size_t>(packed_pixel_bytes(f));
      // Counted in pixels, with a gap of 3 after each row: at width 127 a row takes 130 pixels,
      // which is 390 bytes for 3-byte formats and 520 for 4-byte ones.
      const size_t out_stride = static_cast<size_t>(w) + 3;
      SCOPED_TRACE(::testing::Message() << w << " pixels, " << pixel_format_name(f));
      // The extra byte makes room for starting at o + 1, an odd address because the buffer is
      // 128-byte aligned. That first byte and the gaps between rows are compared as well.
      EXPECT_TRUE(same(px * out_stride * h + 1, [&](uint8_t* o) {
        pack_planes(planes.data(), stride, 128, w, h, f, o + 1, out_stride);
        return 0;
      }));
    }
  }
}

// The set's name becomes the test's suffix, so it may hold only letters, digits and underscores,
// as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Built, KernelSets,
                         ::testing::ValuesIn(lumora_test::built_fast_kernel_sets()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           return param.param;
                         });
// A build with only the portable set yields an empty parameter list, which GoogleTest would
// otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelSets);

// Tells whether the registry lists the set, which says nothing about this processor being able to
// run it.
bool built(const std::string& set) {
  for (int i = 0; i < Lumora::kernel_set_count(); ++i)
    if (set == Lumora::kernel_set_name_at(i)) return true;
  return false;
}

// The automatic choice, from the processor's own feature report.
std::string expected_automatic_set() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The widest set is tried first and needs both features, so a processor with x86-64-v4 but
  // without VBMI falls through to the AVX2 test.
  if (built("avx512") && __builtin_cpu_supports("x86-64-v4") &&
      __builtin_cpu_supports("avx512vbmi"))
    return "avx512";
  if (built("avx2") && __builtin_cpu_supports("x86-64-v3")) return "avx2";
#elif defined(__aarch64__)
  // No processor check is needed, since Advanced SIMD belongs to the AArch64 baseline that the
  // compiler already targets here.
  if (built("neon")) return "neon";
#endif
  return "portable";
}

// The configuration's list of sets (LUMORA_BUILT_KERNEL_SETS) reaches the
// library's registry in the same order.
TEST(KernelSetChoice, RegistryListsTheConfiguredSets) {
  std::string names;
  // Joins the names with commas and no spaces, as in "portable,avx2", so the configured string
  // must have exactly that form.
  for (int i = 0; i < Lumora::kernel_set_count(); ++i)
    names += std::string(i ? "," : "") + Lumora::kernel_set_name_at(i);
  EXPECT_EQ(names, LUMORA_BUILT_KERNEL_SETS);
  // Both sides are C strings, so the text has to be compared with STREQ; EXPECT_EQ would compare
  // the addresses.
  EXPECT_STREQ(Lumora::kernel_set_name_at(0), "portable");
  // The first index past the end and a negative one must both give a null pointer.
  EXPECT_EQ(Lumora::kernel_set_name_at(Lumora::kernel_set_count()), nullptr);
  EXPECT_EQ(Lumora::kernel_set_name_at(-1), nullptr);
  EXPECT_TRUE(Lumora::kernel_set_supported("portable"));
  EXPECT_FALSE(Lumora::kernel_set_supported("sse9"));
  EXPECT_FALSE(Lumora::kernel_set_supported(nullptr));
}

TEST(KernelSetChoice, ForcingEachSetAndBack) {
  // Copies the name of the set active on entry, whichever it is, so that the last step can put it
  // back for the tests that follow in this process.
  const std::string automatic = Lumora::kernel_set_name();
  ASSERT_TRUE(Lumora::force_kernel_set(nullptr));
  EXPECT_EQ(Lumora::kernel_set_name(), expected_automatic_set());
  for (const std::string& set : lumora_test::runnable_kernel_sets()) {
    SCOPED_TRACE(set);
    ASSERT_TRUE(Lumora::force_kernel_set(set.c_str()));
    EXPECT_EQ(Lumora::kernel_set_name(), set);
    // The flag stands for the avx2 set alone: it must be false under avx512 too.
    EXPECT_EQ(Lumora::avx2_kernels_in_use(), set == "avx2");
  }
  // Unknown or unrunnable names change nothing.
  ASSERT_TRUE(Lumora::force_kernel_set("portable"));
  // Portable was forced just above, so a refused call that still changed the set would show in the
  // name check after the loop.
  EXPECT_FALSE(Lumora::force_kernel_set("sse9"));
  EXPECT_FALSE(Lumora::force_kernel_set(""));
  for (int i = 0; i < Lumora::kernel_set_count(); ++i) {
    if (!Lumora::kernel_set_supported(Lumora::kernel_set_name_at(i))) {
      EXPECT_FALSE(Lumora::force_kernel_set(Lumora::kernel_set_name_at(i)));
    }
  }
  EXPECT_STREQ(Lumora::kernel_set_name(), "portable");
  // Passing false goes back to the automatic choice, not to the set that was forced earlier.
  Lumora::force_portable_kernels(false);
  EXPECT_EQ(Lumora::kernel_set_name(), expected_automatic_set());
  Lumora::force_portable_kernels(true);
  EXPECT_STREQ(Lumora::kernel_set_name(), "portable");
  EXPECT_FALSE(Lumora::avx2_kernels_in_use());
  ASSERT_TRUE(Lumora::force_kernel_set(automatic.c_str()));
}

// The variables are read at the library's first call, so each value is
// tried in a fresh process.
TEST(KernelSetChoiceDeathTest, EnvironmentVariablesForceASet) {
#if LUMORA_TESTS_EMULATED
  GTEST_SKIP() << "the test program cannot re-run itself under user-mode emulation; "
                  "the KernelSetChoiceEnvironment tests run these cases as processes of their own";
#endif
  // The threadsafe style starts the test program anew for each death test. A plain fork would
  // inherit a library that has already read its variables.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string automatic = expected_automatic_set();
  // Any text but "0" or an empty string forces portable here, an unknown set name falls back to
  // the automatic choice, and the portable switch wins when both variables are set. The last row
  // points into automatic, which must outlive the table.
  const struct {
    const char* force_portable;  // nullptr: unset
    const char* kernel_set;
    std::string expected;
  } cases[] = {{"1", nullptr, "portable"},          {"yes", nullptr, "portable"},
               {"0", nullptr, automatic},           {"", nullptr, automatic},
               {nullptr, "portable", "portable"},   {nullptr, "sse9", automatic},
               {"1", automatic.c_str(), "portable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.force_portable ? c.force_portable : "-") << " / "
                                      << (c.kernel_set ? c.kernel_set : "-"));
    // The new process inherits the variables, so they are in place before its first library call.
    if (c.force_portable) setenv("LUMORA_FORCE_PORTABLE", c.force_portable, 1);
    if (c.kernel_set) setenv("LUMORA_KERNEL_SET", c.kernel_set, 1);
    // Only the child evaluates this statement and reports the match through its exit code, leaving
    // the parent's kernel set alone. The empty pattern accepts any error output.
    EXPECT_EXIT(std::exit(Lumora::kernel_set_name() == c.expected ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    // Clears both, so that the next case sees only the variables it sets itself.
    unsetenv("LUMORA_FORCE_PORTABLE");
    unsetenv("LUMORA_KERNEL_SET");
  }
}

#if LUMORA_TESTS_EMULATED
// One case of the test above as a process of its own: tests/CMakeLists.txt
// sets the variables and LUMORA_TEST_EXPECTED_SET (a set's name, or
// "automatic") and runs only this test.
TEST(KernelSetChoice, SetNamedByTheEnvironment) {
  const char* expected = std::getenv("LUMORA_TEST_EXPECTED_SET");
  // An ordinary run of the whole program does not set the variable, and then there is no
  // expectation to check.
  if (!expected) GTEST_SKIP() << "runs as a process of its own, with LUMORA_TEST_EXPECTED_SET";
  // "automatic" is resolved in this process, so the configuration need not know which set the
  // emulated processor gets.
  const std::string want =
      std::string(expected) == "automatic" ? expected_automatic_set() : std::string(expected);
  EXPECT_EQ(Lumora::kernel_set_name(), want);
}
#endif

}  // namespace
