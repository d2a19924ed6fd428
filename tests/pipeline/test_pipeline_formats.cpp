// Every pixel format's bytes against its definition, composed by hand:
// - the RGB orders, grey and the 4:2:0 variants against the layouts of
//   today (three planes, NV12, I420) holding the same samples;
// - 4:2:2 and 4:4:4 against the planes scaled here with zebScalerStaged,
//   converted by the matrix formula, and given to the pipeline as RGB
//   planes;
// - 10-bit formats with every unused bit set, reduced here by the formula.
// Views at odd addresses and strides, each plane ending at an inaccessible
// page, on every kernel set.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_test_frames.h"
#include "pipeline/view_test_memory.h"
#include "post_proc/scale_plane_mode.h"
#include "support/kernel_sets.h"

namespace {

using Lumora::frame_view;
using Lumora::FramePipeline;
using Lumora::pipeline_settings;
using Lumora::pixel_format;
using Lumora::scale_mode;
using lumora_test::byte_fn;
using lumora_test::format_memory;
using lumora_test::guarded_span;
using lumora_test::ROUTES;
using lumora_test::run_guarded;
using lumora_test::settings_of;

// Bits no format reads.
uint8_t junk(int i, int r) { return static_cast<uint8_t>((i * 37 + r * 91) ^ 0xC3); }

// The picture (lumora_test::picture_sample) in a packed order: `at[c]` the
// byte of channel c in a pixel of `size` bytes, the other bytes junk.
byte_fn packed_picture(int w, int h, int size, std::array<int, 3> at) {
  // Byte i of a row belongs to pixel i / size, and i % size picks the channel. With size 4 and at
  // {2, 1, 0}, byte 6 is channel 0 of pixel 1, while byte 7 has remainder 3, matches no channel
  // and gets junk.
  return [=](int, int i, int r) {
    const int x = i / size;
    for (int c = 0; c < 3; ++c)
      if (i % size == at[c]) return lumora_test::picture_sample(x, r, c, w, h);
    return junk(i, r);
  };
}

// Samples of 10 bits (Y k = 0, U 1, V 2) and 8 bits.
int sample10(int k, int x, int y) {
  // Luma covers 0 to 1023, and the added 300 alternates between 4x4 blocks, so there are hard
  // edges as well as ramps: x = 4, y = 0 gives 116 + 300 = 416. Chroma stays within 512 - 192 =
  // 320 and 512 + 383 - 192 = 703.
  return k == 0 ? (x * 29 + y * 13 + (x / 4 + y / 4) % 2 * 300) % 1024
                : 512 + (x * 21 + y * 43 + k * 67) % 384 - 192;
}
int sample8(int k, int x, int y) { return lumora_test::yuv_sample(k == 0 ? 0 : k, x, y); }
// Rounds to the nearest 8-bit value. The min is needed at the top: 1021 gives 1023 >> 2 = 255, but
// 1022 gives 1024 >> 2 = 256, which the cast would wrap to 0.
uint8_t reduce10(int v10) { return static_cast<uint8_t>(std::min(255, (v10 + 2) >> 2)); }

// One source of samples for both sides of a comparison: value() keeps the full depth for formats
// stored in words, byte() gives the 8 bits that the reference layouts and the hand composition
// start from.
struct yuv_samples {
  bool ten;  // 10-bit samples, reduced before anything else
  int value(int k, int x, int y) const { return ten ? sample10(k, x, y) : sample8(k, x, y); }
  uint8_t byte(int k, int x, int y) const {
    return ten ? reduce10(sample10(k, x, y)) : static_cast<uint8_t>(sample8(k, x, y));
  }
};

// 16-bit little-endian words of v10 << shift with every other bit set.
uint8_t word_byte(int v10, int shift, int i) {
  // A shift of 6 puts the value in bits 6 to 15 and fills bits 0 to 5; a shift of 0 puts it in
  // bits 0 to 9 and fills bits 10 to 15. For 0x155 the words are 0x557F and 0xFD55. A reader that
  // fails to drop the filled bits gets other samples.
  const unsigned unused = shift != 0 ? 0x3F : 0xFC00;
  const unsigned word = (static_cast<unsigned>(v10) << shift) | unused;
  return static_cast<uint8_t>(i % 2 == 0 ? word & 0xFF : word >> 8);
}

// The bytes of a YUV format holding the samples; `order` maps the view's
// chroma planes (or the bytes of a pair) to U (1) and V (2).
byte_fn yuv_bytes(pixel_format f, const yuv_samples& s) {
  // The lambdas capture s by value, so the returned function may outlive the temporary yuv_samples
  // its callers pass. In all of them k is the plane of the view, i the byte in the row and r the
  // row.
  switch (f) {
    case pixel_format::nv12:
    case pixel_format::nv21: {
      const bool swapped = f == pixel_format::nv21;
      return [=](int k, int i, int r) {
        if (k == 0) return s.byte(0, i, r);
        // Without the swap an even byte is U and an odd one V; nv21 reverses the test. Byte 6 of
        // an nv21 chroma row is therefore V of column 3.
        return s.byte((i % 2 == 0) != swapped ? 1 : 2, i / 2, r);
      };
    }
    case pixel_format::yv12:
      // 3 - k exchanges the chroma planes: plane 1 holds V (2) and plane 2 holds U (1).
      return [=](int k, int i, int r) { return s.byte(k == 0 ? 0 : 3 - k, i, r); };
    case pixel_format::yuyv:
    case pixel_format::uyvy: {
      // Byte of Y0, U, Y1, V in a group of four.
      const std::array<int, 4> at =
          f == pixel_format::yuyv ? std::array<int, 4>{0, 1, 2, 3} : std::array<int, 4>{1, 0, 3, 2};
      // Four bytes carry two pixels that share one U and one V. Byte 6 is in group 1 at position
      // 2: for yuyv that is the luma of x = 3, for uyvy it is V of chroma column 1.
      return [=](int, int i, int r) {
        const int g = i / 4, b = i % 4;
        if (b == at[0]) return s.byte(0, 2 * g, r);
        if (b == at[2]) return s.byte(0, 2 * g + 1, r);
        return s.byte(b == at[1] ? 1 : 2, g, r);
      };
    }
    case pixel_format::p010:
      return [=](int k, int i, int r) {
        const int sample = i / 2;
        // Plane 1 interleaves U and V as words, so the word index, not the byte index, tells them
        // apart. Bytes 6 and 7 form word 3, which is V of chroma column 1.
        const int v = k == 0 ? s.value(0, sample, r) : s.value(1 + sample % 2, sample / 2, r);
        return word_byte(v, 6, i);
      };
    case pixel_format::i010:
    case pixel_format::i444_10:
      return [=](int k, int i, int r) { return word_byte(s.value(k, i / 2, r), 0, i); };
    default:  // i420, i422, i444
      // byte() reduces 10-bit samples first, so i420 asked for with ten set holds the 8-bit
      // picture that i010 has to match.
      return [=](int k, int i, int r) { return s.byte(k, i, r); };
  }
}

// ---- The hand composition of 4:2:0, 4:2:2 and 4:4:4 ----

struct plane {
  int w, h;
  std::vector<uint8_t> bytes;  // rows of round128(w) bytes
  // Rounds the width up to a multiple of 128: 128 stays 128, 129 becomes 256. scaled() sizes its
  // output with the same expression, and the two must agree because rows are found through
  // stride().
  uint32_t stride() const { return (static_cast<uint32_t>(w) + 127) / 128 * 128; }
};

// Fills a plane from a function of column and row. The padding to the right of w stays zero.
plane plane_of(int w, int h, const std::function<uint8_t(int, int)>& at) {
  plane p{w, h, {}};
  p.bytes.assign(size_t{p.stride()} * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.bytes[size_t{p.stride()} * y + x] = at(x, y);
  return p;
}

plane scaled(const plane& in, int w, int h, int options) {
  plane out{w, h, std::vector<uint8_t>(size_t{(static_cast<uint32_t>(w) + 127) / 128 * 128} * h)};
  // A 128-aligned copy of each side: the scaler reads and writes whole vectors.
  lumora_test::guarded_span from(in.bytes.size());
  lumora_test::guarded_span to(out.bytes.size());
  std::copy(in.bytes.begin(), in.bytes.end(), from.data());
  // EXPECT records a failed scale but does not return, so the comparison that follows still runs
  // and may fail as well.
  EXPECT_EQ(zebScalerStaged(in.w, in.h, from.data(), in.stride(), w, h, to.data(), out.stride(),
                            nullptr, options, nullptr, 0),
            res_OK);
  std::copy(to.data(), to.data() + out.bytes.size(), out.bytes.begin());
  return out;
}

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// yuv420_to_rgb.h's formula for one pixel.
void to_rgb(int yv, int u, int v, bool bt709, bool full, uint8_t rgb[3]) {
  // The terms carry 8 fraction bits, and the 128 added below rounds before the shift. In limited
  // range 16 maps to 0 and 235 to 298 * 219 = 65262, which rounds to 255; in full range 256 * yv
  // leaves luma as it is.
  const int c = full ? 256 * yv : 298 * (yv - 16);
  u -= 128;
  v -= 128;
  static const int table[2][2][5] = {{{409, 100, 208, 516}, {459, 55, 136, 541}},
                                     {{359, 88, 183, 454}, {403, 48, 120, 475}}};
  // The flags index the table, range first and then matrix. The factors are V into red, U and V
  // into green, U into blue. Limited BT.601 with Y 81, U 90, V 240 gives sums of 65306, 2 and
  // -110, so the shift and the clamp end at 255, 0, 0.
  const int* t = table[full][bt709];
  rgb[0] = clamp8((c + t[0] * v + 128) >> 8);
  rgb[1] = clamp8((c - t[1] * u - t[2] * v + 128) >> 8);
  rgb[2] = clamp8((c + t[3] * u + 128) >> 8);
}

// s420 halves the chroma planes both ways, s422 in width alone, s444 not at all.
enum class sampling { s420, s422, s444 };

// RGB planes of w x h: the samples' planes (W x H) scaled and converted.
std::vector<uint8_t> hand_yuv(sampling c, const yuv_samples& s, int W, int H, int w, int h,
                              const frame_view& view) {
  const int base = opts_COMPLIANT | opts_EXTEND;
  // Rounds up, so the last column or row of an odd size still has a chroma sample: 33 pixels need
  // 17.
  const auto half = [](int n) { return (n + 1) / 2; };
  const int cw_in = c == sampling::s444 ? W : half(W);
  const int ch_in = c == sampling::s420 ? half(H) : H;
  const int cw = c == sampling::s444 ? w : half(w);
  const int ch = c == sampling::s420 ? half(h) : h;
  // The chroma option goes with halved width, so 4:2:2 gets it too although its chroma has full
  // height.
  const int chroma_options = c == sampling::s444 ? base : base | opts_420CHROMA;
  // Each plane is scaled by itself, and chroma goes to the subsampled size of the target, not to w
  // x h. The conversion to RGB comes last; converting before scaling would round and clamp at
  // another point and give other bytes.
  const plane Y = scaled(plane_of(W, H, [&](int x, int y) { return s.byte(0, x, y); }), w, h, base);
  const plane U = scaled(plane_of(cw_in, ch_in, [&](int x, int y) { return s.byte(1, x, y); }), cw,
                         ch, chroma_options);
  const plane V = scaled(plane_of(cw_in, ch_in, [&](int x, int y) { return s.byte(2, x, y); }), cw,
                         ch, chroma_options);
  std::vector<uint8_t> rgb(3 * size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A chroma sample is repeated over the pixels it covers, without interpolation. Pixel (5, 3)
      // reads chroma (2, 1) in 4:2:0, (2, 3) in 4:2:2 and (5, 3) in 4:4:4.
      const int cx = c == sampling::s444 ? x : x / 2;
      const int cy = c == sampling::s420 ? y / 2 : y;
      uint8_t px[3];
      to_rgb(Y.bytes[size_t{Y.stride()} * y + x], U.bytes[size_t{U.stride()} * cy + cx],
             V.bytes[size_t{V.stride()} * cy + cx], view.matrix == Lumora::LUMORA_YUV_BT709,
             view.range == Lumora::LUMORA_YUV_FULL, px);
      // The planes are stacked with rows of exactly w bytes, the layout run_rgb_planes() expects.
      // For w = 4 and h = 2, plane 1 starts at byte 8.
      for (int k = 0; k < 3; ++k) rgb[(size_t(k) * h + y) * w + x] = px[k];
    }
  return rgb;
}

// What the frame is scaled to in YUV before the mode runs in RGB.
void yuv_content(int W, int H, const pipeline_settings& st, int& w, int& h) {
  // The sizes here are those before the turn, so a quarter turn swaps them: an output of 64x48 at
  // 90 degrees is scaled as 48x64.
  const bool turned = st.rotate_degrees == 90 || st.rotate_degrees == 270;
  const int sw = turned ? st.out_height : st.out_width;
  const int sh = turned ? st.out_width : st.out_height;
  Lumora::scale_window c{0, 0, sw, sh};
  // With fill the planes keep the source size, so any resizing is left to the RGB run. Modes other
  // than fill and fit take the whole output size set above.
  if (st.mode == scale_mode::fill) c = {0, 0, W, H};
  if (st.mode == scale_mode::fit) {
    // ASSERT_EQ returns from the function on failure, which is why it is void and hands its
    // results back through w and h. Those then keep the caller's values. Of the window, the size
    // alone is used, not its position.
    ASSERT_EQ(Lumora::scale_mode_window(W, H, sw, sh, st.mode, c), 0);
  }
  w = c.width;
  h = c.height;
}

// The pipeline's output for RGB planes (plane k: rows k * h to k * h + h - 1).
std::vector<uint8_t> run_rgb_planes(const std::vector<uint8_t>& rgb, int w, int h,
                                    const pipeline_settings& s) {
  const uint8_t* p = rgb.data();
  // The view points into rgb, which has to live until the run is over. The stride is w, as the
  // rows have no padding.
  const frame_view v = Lumora::rgb_planar_view(p, p + size_t(w) * h, p + 2 * size_t(w) * h, w, h,
                                               static_cast<size_t>(w));
  FramePipeline pipeline;
  return run_guarded(pipeline, v, s);
}

// ---- The formats and what each is composed from ----

struct format_case {
  // A row of the table: bytes() builds the frame in the tested format, expected() reaches the same
  // output by another path. Both must describe the same picture, or the comparison means nothing.
  pixel_format format;
  // The expected output of the frame on these settings.
  std::function<std::vector<uint8_t>(int w, int h, const pipeline_settings&, const frame_view&)>
      expected;
  byte_fn (*bytes)(pixel_format, int w, int h);
};

byte_fn rgb_order_bytes(pixel_format f, int w, int h) {
  // Formats with alpha and with padding share their byte positions. The fourth byte is junk in
  // both, so a path that let it touch the colours would change the output.
  switch (f) {
    case pixel_format::rgb888: return packed_picture(w, h, 3, {0, 1, 2});
    case pixel_format::bgr: return packed_picture(w, h, 3, {2, 1, 0});
    case pixel_format::rgba:
    case pixel_format::rgbx: return packed_picture(w, h, 4, {0, 1, 2});
    case pixel_format::bgra:
    case pixel_format::bgrx: return packed_picture(w, h, 4, {2, 1, 0});
    case pixel_format::argb:
    case pixel_format::xrgb: return packed_picture(w, h, 4, {1, 2, 3});
    default:  // abgr, xbgr
      return packed_picture(w, h, 4, {3, 2, 1});
  }
}

std::vector<uint8_t> expected_rgb(int w, int h, const pipeline_settings& s, const frame_view&) {
  // The same picture as three planes. The view argument goes unused because matrix and range play
  // no part in this path. The match depends on view_memory filling its planes with the samples
  // packed_picture() uses.
  const lumora_test::view_memory planes(pixel_format::rgb_planar, w, h, false, 3);
  FramePipeline p;
  return run_guarded(p, planes.view(), s);
}

byte_fn gray_bytes(pixel_format, int w, int h) {
  return [=](int, int i, int r) { return lumora_test::picture_sample(i, r, 0, w, h); };
}

std::vector<uint8_t> expected_gray(int w, int h, const pipeline_settings& s, const frame_view&) {
  std::vector<uint8_t> rgb(3 * size_t(w) * h);
  // Channel 0 goes into all three planes, so grey has to come out as a picture with R = G = B.
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        rgb[(size_t(k) * h + y) * w + x] = lumora_test::picture_sample(x, y, 0, w, h);
  return run_rgb_planes(rgb, w, h, s);
}

// The depth is a template argument so that each instance is a plain function whose address fits
// the table. The frame size is ignored because the samples follow from the coordinates alone.
template <bool Ten>
byte_fn yuv_format_bytes(pixel_format f, int, int) {
  return yuv_bytes(f, yuv_samples{Ten});
}

// The same samples in NV12 or I420, through the route of today.
template <pixel_format Today, bool Ten>
std::vector<uint8_t> expected_420(int w, int h, const pipeline_settings& s, const frame_view& v) {
  // With Ten set the samples are reduced as the frame is built, so a 10-bit format matches only if
  // it is reduced before scaling and conversion. Matrix and range come from the tested view, so
  // both runs convert alike.
  const format_memory m(Today, w, h, yuv_bytes(Today, yuv_samples{Ten}), 5);
  FramePipeline p;
  return run_guarded(p, m.view(v.matrix, v.range), s);
}

template <sampling C, bool Ten>
std::vector<uint8_t> expected_by_hand(int W, int H, const pipeline_settings& s,
                                      const frame_view& v) {
  // W and H are the source size, w and h the size after scaling in YUV. The RGB planes then run
  // with the same settings as the tested frame.
  int w = 0, h = 0;
  yuv_content(W, H, s, w, h);
  return run_rgb_planes(hand_yuv(C, yuv_samples{Ten}, W, H, w, h, v), w, h, s);
}

// nv12 appears only as a reference. i420 is the reference for yv12 and i010 and is itself checked
// by hand, which ties the two kinds of expectation together. A new format needs a byte layout and
// an independent way to its output.
const format_case FORMATS[] = {
    {pixel_format::bgr, expected_rgb, rgb_order_bytes},
    {pixel_format::rgba, expected_rgb, rgb_order_bytes},
    {pixel_format::bgra, expected_rgb, rgb_order_bytes},
    {pixel_format::argb, expected_rgb, rgb_order_bytes},
    {pixel_format::abgr, expected_rgb, rgb_order_bytes},
    {pixel_format::rgbx, expected_rgb, rgb_order_bytes},
    {pixel_format::bgrx, expected_rgb, rgb_order_bytes},
    {pixel_format::xrgb, expected_rgb, rgb_order_bytes},
    {pixel_format::xbgr, expected_rgb, rgb_order_bytes},
    {pixel_format::gray, expected_gray, gray_bytes},
    {pixel_format::nv21, expected_420<pixel_format::nv12, false>, yuv_format_bytes<false>},
    {pixel_format::yv12, expected_420<pixel_format::i420, false>, yuv_format_bytes<false>},
    {pixel_format::p010, expected_420<pixel_format::nv12, true>, yuv_format_bytes<true>},
    {pixel_format::i010, expected_420<pixel_format::i420, true>, yuv_format_bytes<true>},
    // The hand composition is checked against the 4:2:0 route of today.
    {pixel_format::i420, expected_by_hand<sampling::s420, false>, yuv_format_bytes<false>},
    {pixel_format::i422, expected_by_hand<sampling::s422, false>, yuv_format_bytes<false>},
    {pixel_format::yuyv, expected_by_hand<sampling::s422, false>, yuv_format_bytes<false>},
    {pixel_format::uyvy, expected_by_hand<sampling::s422, false>, yuv_format_bytes<false>},
    {pixel_format::i444, expected_by_hand<sampling::s444, false>, yuv_format_bytes<false>},
    {pixel_format::i444_10, expected_by_hand<sampling::s444, true>, yuv_format_bytes<true>},
};

class PipelineFormats : public ::testing::TestWithParam<std::string> {};

TEST_P(PipelineFormats, EachFormatGivesTheBytesOfItsDefinition) {
  struct colour {
    Lumora::yuv_matrix_t matrix;
    Lumora::yuv_range_t range;
  };
  const colour colours[] = {{Lumora::LUMORA_YUV_BT601, Lumora::LUMORA_YUV_LIMITED},
                            {Lumora::LUMORA_YUV_BT709, Lumora::LUMORA_YUV_FULL}};
  for (const format_case& f : FORMATS) {
    SCOPED_TRACE(Lumora::pixel_format_name(f.format));
    for (size_t i = 0; i < std::size(ROUTES); ++i) {
      const lumora_test::route& r = ROUTES[i];
      SCOPED_TRACE(r.what);
      const pipeline_settings s = settings_of(r);
      // Alternates by route: even indexes use BT.601 limited, odd ones BT.709 full. This covers
      // both without running the whole table twice.
      const colour c = colours[i % 2];
      const format_memory m(f.format, r.in_w, r.in_h, f.bytes(f.format, r.in_w, r.in_h));
      const frame_view v = m.view(c.matrix, c.range);
      std::vector<uint8_t> expected;
      {
        // The expectation is computed on the portable kernels, and this scope ends before the
        // tested set is selected below. Otherwise an error in a fast kernel could appear on both
        // sides and cancel out.
        lumora_test::portable_kernels_scope portable;
        expected = f.expected(r.in_w, r.in_h, s, v);
      }
      lumora_test::kernel_set_scope scope(GetParam());
      // The skip returns from the whole test, so an unsupported set stops at the first format and
      // route.
      if (!scope.ok()) GTEST_SKIP() << "this processor cannot run the " << GetParam() << " set";
      const std::vector<uint8_t> before = m.snapshot();
      FramePipeline p;
      EXPECT_EQ(run_guarded(p, v, s), expected);
      EXPECT_EQ(m.snapshot(), before) << "the view was written";
    }
  }
}

// The set's name becomes the suffix of the test name, so it may contain only letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Sets, PipelineFormats,
                         ::testing::ValuesIn(lumora_test::every_kernel_set()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// A view too short for its format is refused, naming the format and the
// numbers, before anything is written.
TEST(PipelineFormatRefusals, ShortStridesAndMissingPlanesNameTheFormat) {
  struct refusal {
    pixel_format format;
    int plane;
    size_t stride;  // 0: the plane is missing
    const char* says;
  };
  // Strides are one byte below what 40 pixels need: 160 for bgra, 80 for yuyv, 40 for gray. Plane
  // 1 of p010 also needs 80, for 20 pairs of two words.
  const refusal cases[] = {
      {pixel_format::bgra, 0, 159,
       "bgra 40x30: plane 0: a stride of 159 bytes cannot hold rows "
       "of 160 bytes"},
      {pixel_format::yuyv, 0, 79,
       "yuyv 40x30: plane 0: a stride of 79 bytes cannot hold rows "
       "of 80 bytes"},
      {pixel_format::p010, 1, 79, "p010 40x30: plane 1: a stride of 79 bytes"},
      {pixel_format::i444_10, 2, 0, "i444_10 40x30: plane 2 is missing"},
      {pixel_format::gray, 0, 39, "gray 40x30: plane 0: a stride of 39 bytes"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.says);
    const format_memory m(c.format, 40, 30, [](int, int i, int r) { return junk(i, r); });
    // The view starts out complete and a single field is then spoiled, so the refusal can be
    // traced to that field.
    frame_view v = m.view();
    if (c.stride == 0)
      v.planes[c.plane] = nullptr;
    else
      v.strides[c.plane] = c.stride;
    pipeline_settings s;
    s.out_width = 32;
    s.out_height = 32;
    guarded_span out(32 * 32 * 3 + 128, lumora_test::OUTPUT_CANARY);
    FramePipeline p;
    const Lumora::pipeline_result r = p.run(v, s, out.data());
    EXPECT_EQ(r.status, Lumora::pipeline_status::bad_view);
    // A substring search, so some cases give just the beginning of the message.
    EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
    // All 3200 bytes must still hold the canary. ASSERT leaves at the first changed one instead of
    // reporting thousands.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out.data()[i], lumora_test::OUTPUT_CANARY);
  }
}

TEST(PipelineFormatRefusals, FormatsOutsideTheTableAreRefusedNamingTheNames) {
  frame_view v;
  // The view has no planes set either, so the status alone would not show which check refused it;
  // the text searched for below does. Finding i444_10 there shows that the message lists format
  // names.
  v.format = static_cast<pixel_format>(200);
  v.width = v.height = 16;
  pipeline_settings s;
  s.out_width = s.out_height = 16;
  const Lumora::pipeline_result r = FramePipeline::check(v, s);
  EXPECT_EQ(r.status, Lumora::pipeline_status::bad_view);
  EXPECT_NE(r.reason.find("value 200"), std::string::npos) << r.reason;
  EXPECT_NE(r.reason.find("i444_10"), std::string::npos) << r.reason;
}

TEST(PipelineFormatNames, EveryNameSpellsItsFormat) {
  for (int i = 0;; ++i) {
    const auto f = static_cast<pixel_format>(i);
    if (Lumora::pixel_format_planes(f) == 0) {
      // The loop counts up from 0 until a value has no planes, so the formats must be numbered
      // without gaps. Adding or removing one means changing this 27.
      EXPECT_EQ(i, 27);
      break;
    }
    pixel_format back{};
    // The result is asserted before back is compared, because back starts at value 0, which is
    // itself a format: a failed lookup could otherwise pass for it.
    ASSERT_TRUE(Lumora::pixel_format_from_name(Lumora::pixel_format_name(f), back));
    EXPECT_EQ(back, f);
  }
  pixel_format f{};
  // Names are matched by case: rgba is a format, RGBA is not.
  EXPECT_FALSE(Lumora::pixel_format_from_name("RGBA", f));
  EXPECT_FALSE(Lumora::pixel_format_from_name("nv16", f));
}

}  // namespace

namespace {

// Each packed output against the planes output rearranged by hand: the
// named byte order, 255 in the alpha or padding byte, and the bytes between
// rows (a stride of 3 pixels more) left as they were.
class PipelinePackedOutputs : public ::testing::TestWithParam<std::string> {};

TEST_P(PipelinePackedOutputs, EachOrderIsThePlanesInItsBytes) {
  struct order {
    pixel_format format;
    int size;
    // Three-byte orders hold -1 in the last place, which must never be used as an index; the size
    // test before writing 255 sees to that.
    std::array<int, 4> at;  // bytes of R, G, B and of the 255 (size 4)
  };
  const order orders[] = {
      {pixel_format::rgb888, 3, {0, 1, 2, -1}}, {pixel_format::bgr, 3, {2, 1, 0, -1}},
      {pixel_format::rgba, 4, {0, 1, 2, 3}},    {pixel_format::bgra, 4, {2, 1, 0, 3}},
      {pixel_format::argb, 4, {1, 2, 3, 0}},    {pixel_format::abgr, 4, {3, 2, 1, 0}},
      {pixel_format::rgbx, 4, {0, 1, 2, 3}},    {pixel_format::bgrx, 4, {2, 1, 0, 3}},
      {pixel_format::xrgb, 4, {1, 2, 3, 0}},    {pixel_format::xbgr, 4, {3, 2, 1, 0}},
  };
  lumora_test::kernel_set_scope scope(GetParam());
  if (!scope.ok()) GTEST_SKIP() << "this processor cannot run the " << GetParam() << " set";
  for (const lumora_test::route& r : ROUTES) {
    if (r.output == Lumora::output_kind::tensor) continue;
    SCOPED_TRACE(r.what);
    pipeline_settings planes_settings = settings_of(r);
    // The reference comes from the same kernel set and settings except for the output kind, so
    // this test checks the rearrangement and not the pixel values themselves.
    planes_settings.output = Lumora::output_kind::planes;
    const lumora_test::view_memory m(pixel_format::rgb888, r.in_w, r.in_h, false, 5);
    FramePipeline p;
    const std::vector<uint8_t> planes = run_guarded(p, m.view(), planes_settings);
    const size_t w = static_cast<size_t>(r.out_w), h = static_cast<size_t>(r.out_h);
    for (const order& o : orders) {
      SCOPED_TRACE(Lumora::pixel_format_name(o.format));
      pipeline_settings s = settings_of(r);
      s.output = Lumora::output_kind::packed;
      s.packed_format = o.format;
      s.out_stride = static_cast<uint32_t>(w + 3);
      // out_stride counts pixels while row counts bytes: a width of 32 gives 105 bytes for
      // three-byte orders and 140 for four-byte ones.
      const size_t row = o.size * (w + 3);
      // The last row ends at its last pixel, without the gap of 3. Starting from the canary makes
      // the comparison cover the gaps between rows too.
      std::vector<uint8_t> expected((h - 1) * row + o.size * w, lumora_test::OUTPUT_CANARY);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          uint8_t* px = &expected[y * row + o.size * x];
          for (int c = 0; c < 3; ++c) px[o.at[c]] = planes[(c * h + y) * w + x];
          if (o.size == 4) px[o.at[3]] = 255;
        }
      // The same pipeline object runs the planes output and then all the orders, so a change of
      // output format between runs must leave nothing behind.
      EXPECT_EQ(run_guarded(p, m.view(), s), expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, PipelinePackedOutputs,
                         ::testing::ValuesIn(lumora_test::every_kernel_set()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(PipelinePackedOutputs, FormatsThatAreNotPackedOrdersAreRefused) {
  pipeline_settings s;
  s.out_width = s.out_height = 16;
  s.output = Lumora::output_kind::packed;
  s.packed_format = pixel_format::nv12;
  // The view has a null pointer and a valid stride of 16 * 3 = 48. The status must still be
  // bad_settings, so the refusal is about the output format and not the view.
  const Lumora::pipeline_result r =
      FramePipeline::check(Lumora::rgb888_view(nullptr, 16, 16, 48), s);
  EXPECT_EQ(r.status, Lumora::pipeline_status::bad_settings);
  EXPECT_NE(r.reason.find("not nv12"), std::string::npos) << r.reason;
}

}  // namespace
