// The tensor conversion against the value definitions, computed here one
// float32 operation at a time, with binary16 rounding and quantization done
// independently of the library's methods; on every kernel set, with every
// byte outside the tensor's elements watched.

#include "post_proc/tensor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"

namespace {

using Lumora::tensor_dtype;
using Lumora::tensor_layout;
using Lumora::tensor_params_t;

// Copying the bytes is the defined way to read a float's encoding; reading it through a uint32_t
// pointer would break the aliasing rules.
uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Each step its own rounded float32 operation.
float reference_y(uint8_t x, float m, float s) {
  // volatile makes each intermediate a stored float32. Without it a compiler may keep extra
  // precision or fuse steps, and the last bit could differ from the three separately rounded
  // operations the tensor is compared with bit for bit.
  volatile float t = static_cast<float>(x) / 255.0f;
  volatile float u = t - m;
  volatile float y = u / s;
  return y;
}

// binary16 nearest even by integer arithmetic on the significand: the
// value's significand shifted to the half's last place, the remainder
// compared with half of it.
uint16_t reference_half(float y) {
  const uint32_t f = float_bits(y);
  const uint16_t sign = static_cast<uint16_t>((f >> 16) & 0x8000u);
  const uint32_t a = f & 0x7fffffffu;
  // NaN keeps its sign but loses its payload: the result is always the same quiet NaN pattern.
  // Infinity is handled next, so the arithmetic below sees finite values only.
  if (a > 0x7f800000u) return sign | 0x7e00u;
  if (a == 0x7f800000u) return sign | 0x7c00u;
  const bool normal = a >= 0x00800000u;
  // A subnormal float has no implicit leading bit and shares the exponent -126 with the least
  // normals, so the one formula for the value in the next line holds for both.
  int e = normal ? static_cast<int>(a >> 23) - 127 : -126;
  const uint64_t mant = (a & 0x7fffffu) | (normal ? 0x800000u : 0u);  // value = mant x 2^(e - 23)
  // Clamping at -14 fixes the last place at 2^-24 for everything below the half's normal range.
  // The shift is 13 for normal halves and grows below them: 2^-24 has e = -24 and shift 23, so
  // 2^23 >> 23 gives 1, the least subnormal.
  const int q = (e < -14 ? -14 : e) - 10;                             // the half's last place
  const int shift = q - (e - 23);
  uint64_t hm = 0;
  // The significand is below 2^24, so from a shift of 25 on it is less than halfway and rounds to
  // 0. The shift can reach 125 for subnormal floats, where shifting a 64-bit value would be
  // undefined, hence the bound.
  if (shift < 40) {
    hm = mant >> shift;
    const uint64_t rem = mant & ((uint64_t{1} << shift) - 1);
    const uint64_t halfway = uint64_t{1} << (shift - 1);
    if (rem > halfway || (rem == halfway && (hm & 1))) ++hm;
  }
  if (e < -14) return static_cast<uint16_t>(sign | hm);  // 1024: the least normal, as bits
  // Rounding can carry into the next binade. For 65520, e is 15 and hm is 2047 with a remainder of
  // exactly half; odd rounds up to 2048, which becomes 1024 with e = 16, and the next test turns
  // that into infinity.
  if (hm == 2048) {
    hm = 1024;
    ++e;
  }
  if (e > 15) return sign | 0x7c00u;
  // Subtracting 1024 drops the implicit bit, which the format does not store. For 1.0, hm is 1024
  // and e is 0, giving 15 << 10 = 0x3c00.
  return static_cast<uint16_t>(sign | ((e + 15) << 10) | (hm - 1024));
}

// ONNX QuantizeLinear: one float32 division, then rounding, zero point and
// saturation in double, where nothing can overflow.
int reference_quantized(float y, float qscale, int zero_point, int lo, int hi) {
  // The quotient is rounded to float32 first and may become infinite. The zero point is added
  // after rounding to integer, and the order matters on ties: 1.25 / 0.5 = 2.5 rounds to 2, and
  // zero point 3 makes 5, whereas rounding 5.5 would give 6. nearbyint goes to even only in the
  // default rounding mode.
  volatile float v = y / qscale;
  double q = std::nearbyint(static_cast<double>(v)) + zero_point;
  // The clamp is done in double, before the cast, because converting an infinite or out-of-range
  // double to int is undefined.
  return static_cast<int>(q < lo ? lo : q > hi ? hi : q);
}

// The bytes of tensor channel c's element for sample x.
std::vector<uint8_t> reference_element(uint8_t x, int c, const tensor_params_t& p) {
  // Mean and std are indexed by the tensor's channel, not by the source plane, so with bgr set
  // mean[0] applies to the samples of plane 2.
  const float y = reference_y(x, p.mean[c], p.std[c]);
  std::vector<uint8_t> b;
  auto put = [&](const void* v, size_t n) {
    b.resize(n);
    std::memcpy(b.data(), v, n);
  };
  switch (p.dtype) {
    case tensor_dtype::f32: put(&y, 4); break;
    case tensor_dtype::f16: {
      const uint16_t h = reference_half(y);
      put(&h, 2);
      break;
    }
    case tensor_dtype::i8: {
      const int8_t q =
          static_cast<int8_t>(reference_quantized(y, p.qscale, p.zero_point, -128, 127));
      put(&q, 1);
      break;
    }
    case tensor_dtype::u8: {
      // Unquantized u8 is the sample itself; mean, std, qscale and zero point play no part in it.
      // i8, in contrast, is quantized whatever the quantize flag says.
      const uint8_t q =
          p.quantize ? static_cast<uint8_t>(reference_quantized(y, p.qscale, p.zero_point, 0, 255))
                     : x;
      put(&q, 1);
      break;
    }
  }
  return b;
}

// Checks the reference itself, since the f16 comparisons are only as good as it is. For 1 + 3 x
// 2^-11 the shifted significand is 1025 with exactly half left over, so the odd value goes up to
// 1026, or 0x3c02.
TEST(TensorReference, HalfRoundingOfKnownValues) {
  const struct {
    float f;
    uint16_t h;
  } cases[] = {
      {1.0f, 0x3c00},
      {-2.0f, 0xc000},
      {65504.0f, 0x7bff},
      {65519.996f, 0x7bff},
      {65520.0f, 0x7c00},  // halfway to the next binade: even, which is infinity
      {1e9f, 0x7c00},
      {1.0f + 0x1p-11f, 0x3c00},      // tie, down to even
      {1.0f + 3 * 0x1p-11f, 0x3c02},  // tie, up to even
      {0x1p-14f, 0x0400},             // least normal
      {0x1p-24f, 0x0001},             // least subnormal
      {0x1p-25f, 0x0000},             // tie, down to zero
      {3 * 0x1p-25f, 0x0002},         // tie, up to even
      {0x1p-14f - 0x1p-25f, 0x0400},  // tie between the largest subnormal and the least normal
      {-0.0f, 0x8000},
      {1e-30f, 0x0000},
  };
  for (const auto& c : cases) EXPECT_EQ(reference_half(c.f), c.h) << c.f;
}

// One tensor description of the value table.
struct value_case_t {
  const char* name;
  tensor_dtype dtype;
  bool quantize;
  float mean[3];
  float std[3];
  // Rows that leave these two out divide by 1 and add 0, which reduces quantization to rounding
  // and saturation.
  float qscale = 1.0f;
  int zero_point = 0;
};

// The extreme rows aim at float32 limits as well as at the output types. In "f32 tiny std" a std
// of 1e-45 overflows the quotient to infinity, and a mean of 1e30 swallows the sample altogether.
// In "i8 saturated" dividing 0.5 by a qscale of 1e-40 is infinite before the zero point is added.
const value_case_t value_cases[] = {
    {"f32 plain", tensor_dtype::f32, false, {0, 0, 0}, {1, 1, 1}},
    {"f32 imagenet", tensor_dtype::f32, false, {0.485f, 0.456f, 0.406f}, {0.229f, 0.224f, 0.225f}},
    {"f32 tiny std", tensor_dtype::f32, false, {0.5f, -3, 1e30f}, {1e-38f, 1e-45f, 7}},
    {"f16 imagenet", tensor_dtype::f16, false, {0.485f, 0.456f, 0.406f}, {0.229f, 0.224f, 0.225f}},
    // Overflow to infinity, subnormals and values around the smallest half.
    {"f16 extremes", tensor_dtype::f16, false, {0.5f, 0, -0.25f}, {1e-5f, 3e5f, 4e7f}},
    {"f16 near 65504", tensor_dtype::f16, false, {-65504, 0, 0}, {1, 1.5259e-5f, 1.5e-5f}},
    // Samples 0 and 255 give t = 0 and 1 exactly: halfway quotients.
    {"i8 ties", tensor_dtype::i8, true, {-2.5f, 0.5f, 1.5f}, {1, 1, 1}},
    {"i8 ties, scaled", tensor_dtype::i8, true, {-1.25f, 0.25f, -0.75f}, {1, 1, 1}, 0.5f, 3},
    {"i8 imagenet",
     tensor_dtype::i8,
     true,
     {0.485f, 0.456f, 0.406f},
     {0.229f, 0.224f, 0.225f},
     0.0186f,
     -14},
    {"i8 saturated", tensor_dtype::i8, true, {0.5f, 0.5f, 0.5f}, {1, 1e-30f, 1}, 1e-40f, 127},
    {"i8 least zero point", tensor_dtype::i8, true, {0, 0.5f, 1}, {1, 1, 1}, 0.004f, -128},
    {"u8 quantized", tensor_dtype::u8, true, {0.5f, 0, 0.3f}, {0.5f, 1, 2}, 1.0f / 128, 128},
    {"u8 ties", tensor_dtype::u8, true, {-2.5f, -3.5f, 0.5f}, {1, 1, 1}, 1, 0},
    {"u8 saturated", tensor_dtype::u8, true, {0.5f, 0.5f, 0}, {1e-38f, 1, 1}, 1e-38f, 255},
    {"u8 samples", tensor_dtype::u8, false, {0, 0, 0}, {1, 1, 1}},
};

// The strides keep the defaults of tensor_params_t; a test that wants padding sets them on the
// returned value.
tensor_params_t params_of(const value_case_t& v, tensor_layout layout, bool bgr) {
  tensor_params_t p;
  p.dtype = v.dtype;
  p.quantize = v.quantize;
  p.layout = layout;
  p.bgr = bgr;
  for (int c = 0; c < 3; ++c) {
    p.mean[c] = v.mean[c];
    p.std[c] = v.std[c];
  }
  p.qscale = v.qscale;
  p.zero_point = v.zero_point;
  return p;
}

// Three planes whose rows run through all 256 values (from 256 samples on),
// a different phase per row and plane; `pitch` bytes per row.
struct test_planes {
  // The five extra bytes per row stay zero and make the pitch differ from the width, so a
  // conversion that steps by width reads shifted samples. Sample values wrap at 256: x = 200 in
  // row 1 of plane 0 is 291 - 256 = 35.
  test_planes(int width, int height)
      : pitch(width + 5), bytes(3 * static_cast<size_t>(pitch) * height) {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          bytes[(static_cast<size_t>(c) * height + y) * pitch + x] =
              static_cast<uint8_t>(x + 91 * y + 37 * c);
    for (int c = 0; c < 3; ++c) planes[c] = bytes.data() + static_cast<size_t>(c) * height * pitch;
  }
  uint8_t at(int c, int x, int y) const { return planes[c][static_cast<size_t>(y) * pitch + x]; }
  // Must stay declared before bytes, whose initializer reads it; members are initialized in
  // declaration order.
  int pitch;
  std::vector<uint8_t> bytes;
  // These point into bytes, so a copy of the struct would still refer to the original's storage.
  const uint8_t* planes[3];
};

// Where element (channel c, x, y) starts.
size_t element_offset(const tensor_params_t& p, const Lumora::tensor_geometry_t& g, int c, int x,
                      int y) {
  const size_t e = Lumora::tensor_element_size(p.dtype);
  // Planar elements of one channel are adjacent, while interleaved ones are three apart and need
  // no plane stride. For f32 hwc, x = 2 and c = 1 lie (3 x 2 + 1) x 4 = 28 bytes into the row.
  if (p.layout == tensor_layout::chw) return c * g.plane_stride + y * g.row_stride + x * e;
  return y * g.row_stride + (3 * static_cast<size_t>(x) + c) * e;
}

// Converts into a buffer ending at a guard page, every byte a canary first,
// and compares every element with the reference and every other byte with
// the canary.
::testing::AssertionResult converts_as_defined(const tensor_params_t& p, int width, int height) {
  const test_planes in(width, height);
  const Lumora::tensor_geometry_t g = Lumora::tensor_geometry(p, width, height);
  // Zero bytes is how the geometry reports refused parameters, so there is no tensor to allocate
  // or compare.
  if (g.bytes == 0) return ::testing::AssertionFailure() << "geometry refused";
  lumora_test::guard_page_block out(1, static_cast<int>(g.bytes));
  std::memset(out.data(), lumora_test::CANARY, g.bytes);
  const int r = Lumora::planes_to_tensor(in.planes, in.pitch, width, height, p, out.data());
  if (r != 0) return ::testing::AssertionFailure() << "result " << r;
  std::vector<bool> element(g.bytes, false);
  const size_t e = Lumora::tensor_element_size(p.dtype);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // The swap selects only the source plane: tensor channel 0 reads plane 2, channel 1 stays
        // on plane 1. The reference below still gets c, which picks the mean and std.
        const uint8_t sample = in.at(p.bgr ? 2 - c : c, x, y);
        const std::vector<uint8_t> want = reference_element(sample, c, p);
        const size_t at = element_offset(p, g, c, x, y);
        // Comparing bytes rather than floats tells -0 from 0 and would also match a NaN by its
        // exact pattern.
        if (std::memcmp(out.data() + at, want.data(), e) != 0)
          return ::testing::AssertionFailure()
                 << "channel " << c << " (" << x << ", " << y << "), sample " << int{sample};
        for (size_t k = 0; k < e; ++k) element[at + k] = true;
      }
  // Runs after the element loops because the marks are complete only then. In a packed tensor each
  // byte belongs to an element, so this finds something to check only when the strides leave gaps.
  for (size_t i = 0; i < g.bytes; ++i)
    if (!element[i] && out.data()[i] != lumora_test::CANARY)
      return ::testing::AssertionFailure() << "padding byte " << i << " written";
  return ::testing::AssertionSuccess();
}

// Runs each value test once per kernel set, named by the parameter. The support check comes before
// the set is selected, and a skip or a failed assertion in SetUp keeps the test body from running.
class TensorValues : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!Lumora::kernel_set_supported(GetParam().c_str()))
      GTEST_SKIP() << "this processor cannot run the " << GetParam() << " kernel set";
    scope_ = std::make_unique<lumora_test::kernel_set_scope>(GetParam());
    ASSERT_TRUE(scope_->ok());
  }
  // Held by pointer because it can be created only after the support check; it lives until the
  // fixture is destroyed, so the selection covers the whole test body.
  std::unique_ptr<lumora_test::kernel_set_scope> scope_;
};

// Widths below one block, a block and a tail, all 256 samples per row; the
// last size is large enough for the sets that look whole planes up in a
// table of the channel's 256 elements (a tail of 8 after 64-sample groups).
constexpr std::pair<int, int> sizes[] = {{1, 3}, {17, 3}, {269, 3}, {200, 21}};

// Fifteen definitions, two layouts, two channel orders and four sizes make 240 conversions per
// kernel set.
TEST_P(TensorValues, EveryDefinitionPackedInBothLayoutsAndOrders) {
  for (const value_case_t& v : value_cases)
    for (const tensor_layout layout : {tensor_layout::chw, tensor_layout::hwc})
      for (const bool bgr : {false, true})
        for (const auto& [w, h] : sizes)
          EXPECT_TRUE(converts_as_defined(params_of(v, layout, bgr), w, h))
              << v.name << (layout == tensor_layout::chw ? " chw" : " hwc") << (bgr ? " bgr" : "")
              << " " << w << "x" << h;
}

TEST_P(TensorValues, PaddedRowsAndPlanesKeepTheirPadding) {
  for (const value_case_t& v : value_cases)
    for (const tensor_layout layout : {tensor_layout::chw, tensor_layout::hwc})
      for (const auto& [w, h] : sizes) {
        tensor_params_t p = params_of(v, layout, false);
        const size_t e = Lumora::tensor_element_size(p.dtype);
        const size_t row = (layout == tensor_layout::chw ? 1 : 3) * e * w;
        // Padding is counted in elements because a stride that is not a multiple of the element
        // size is refused. For f32 chw at 17x3 a row is 68 bytes, its stride 80, and the plane
        // stride 3 x 80 + 20 = 260.
        p.row_stride = row + 3 * e;
        p.plane_stride = h * p.row_stride + 5 * e;
        EXPECT_TRUE(converts_as_defined(p, w, h)) << v.name << " " << w << "x" << h;
      }
}

INSTANTIATE_TEST_SUITE_P(Sets, TensorValues, ::testing::ValuesIn(lumora_test::every_kernel_set()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           // The set's name becomes the test's suffix, so it must be unique and
                           // made of characters GoogleTest accepts in names.
                           return param.param;
                         });

TEST(Tensor, OutputNeedsOnlyTheElementSizesAlignment) {
  const test_planes in(9, 2);
  for (const tensor_dtype d : {tensor_dtype::f32, tensor_dtype::f16, tensor_dtype::i8}) {
    tensor_params_t p;
    p.dtype = d;
    p.quantize = true;
    const size_t e = Lumora::tensor_element_size(d);
    const size_t bytes = Lumora::tensor_geometry(p, 9, 2).bytes;
    std::vector<uint8_t> aligned(bytes + 128);
    // Moves 1 to 128 bytes forward to a multiple of 128, a full 128 if already on one; the 128
    // spare bytes cover the worst case.
    uint8_t* a = aligned.data() + (128 - reinterpret_cast<uintptr_t>(aligned.data()) % 128);
    lumora_test::guarded_plane out(1, static_cast<int>(bytes + 128));
    ASSERT_EQ(Lumora::planes_to_tensor(in.planes, in.pitch, 9, 2, p, a), 0);
    ASSERT_EQ(Lumora::planes_to_tensor(in.planes, in.pitch, 9, 2, p, out.data() + e), 0);
    EXPECT_EQ(std::memcmp(out.data() + e, a, bytes), 0);
    // One-byte elements fit any address, so only the wider types have a misaligned output to
    // refuse.
    if (e > 1) {
      lumora_test::guarded_plane untouched(1, static_cast<int>(bytes + 128));
      EXPECT_EQ(Lumora::planes_to_tensor(in.planes, in.pitch, 9, 2, p, untouched.data() + 1),
                Lumora::tensor_bad_output);
      EXPECT_TRUE(untouched.canaries_intact(0));
    }
  }
}

TEST(Tensor, BadParametersAreRefusedWithAReasonAndNothingWritten) {
  // Each row spoils a fresh default description, so that its code has a single cause. The stride
  // rows assume 8x3 f32: a row is 32 bytes, so 28 is short and 34 is not a multiple of 4. The two
  // huge strides are rounded down to a multiple of 4, so that they fail on size and not on
  // alignment.
  const struct {
    const char* name;
    void (*spoil)(tensor_params_t&);
    int code;
  } cases[] = {
      {"dtype", [](tensor_params_t& p) { p.dtype = static_cast<tensor_dtype>(7); },
       Lumora::tensor_bad_dtype},
      {"layout", [](tensor_params_t& p) { p.layout = static_cast<tensor_layout>(-1); },
       Lumora::tensor_bad_layout},
      {"mean NaN", [](tensor_params_t& p) { p.mean[1] = std::nanf(""); }, Lumora::tensor_bad_mean},
      {"mean infinite", [](tensor_params_t& p) { p.mean[2] = -INFINITY; }, Lumora::tensor_bad_mean},
      {"std 0", [](tensor_params_t& p) { p.std[0] = 0.0f; }, Lumora::tensor_bad_std},
      {"std -0", [](tensor_params_t& p) { p.std[0] = -0.0f; }, Lumora::tensor_bad_std},
      {"std negative", [](tensor_params_t& p) { p.std[1] = -0.2f; }, Lumora::tensor_bad_std},
      {"std NaN", [](tensor_params_t& p) { p.std[2] = std::nanf(""); }, Lumora::tensor_bad_std},
      {"std infinite", [](tensor_params_t& p) { p.std[2] = INFINITY; }, Lumora::tensor_bad_std},
      {"qscale 0",
       [](tensor_params_t& p) {
         p.dtype = tensor_dtype::i8;
         p.qscale = 0;
       },
       Lumora::tensor_bad_qscale},
      {"qscale negative",
       [](tensor_params_t& p) {
         p.dtype = tensor_dtype::i8;
         p.qscale = -1;
       },
       Lumora::tensor_bad_qscale},
      {"qscale NaN",
       [](tensor_params_t& p) {
         p.dtype = tensor_dtype::u8;
         // u8 needs the flag for its qscale and zero point to matter; the i8 rows do without it.
         p.quantize = true;
         p.qscale = std::nanf("");
       },
       Lumora::tensor_bad_qscale},
      {"qscale infinite",
       [](tensor_params_t& p) {
         p.dtype = tensor_dtype::i8;
         p.qscale = INFINITY;
       },
       Lumora::tensor_bad_qscale},
      {"i8 zero point 128",
       [](tensor_params_t& p) {
         // One past the largest int8 value; the value table uses the limits 127 and -128
         // themselves as valid zero points.
         p.dtype = tensor_dtype::i8;
         p.zero_point = 128;
       },
       Lumora::tensor_bad_zero_point},
      {"i8 zero point -129",
       [](tensor_params_t& p) {
         p.dtype = tensor_dtype::i8;
         p.zero_point = -129;
       },
       Lumora::tensor_bad_zero_point},
      {"u8 zero point 256",
       [](tensor_params_t& p) {
         p.dtype = tensor_dtype::u8;
         p.quantize = true;
         p.zero_point = 256;
       },
       Lumora::tensor_bad_zero_point},
      {"u8 zero point -1",
       [](tensor_params_t& p) {
         p.dtype = tensor_dtype::u8;
         p.quantize = true;
         p.zero_point = -1;
       },
       Lumora::tensor_bad_zero_point},
      {"row stride short", [](tensor_params_t& p) { p.row_stride = 4 * 8 - 4; },
       Lumora::tensor_bad_stride},
      {"row stride odd", [](tensor_params_t& p) { p.row_stride = 4 * 8 + 2; },
       Lumora::tensor_bad_stride},
      {"plane stride short", [](tensor_params_t& p) { p.plane_stride = 4 * 8 * 2; },
       Lumora::tensor_bad_stride},
      {"plane stride odd", [](tensor_params_t& p) { p.plane_stride = 4 * 8 * 3 + 1; },
       Lumora::tensor_bad_stride},
      {"f16 row stride odd",
       [](tensor_params_t& p) {
         p.dtype = tensor_dtype::f16;
         // 17 bytes is long enough for the 16-byte row but not a multiple of the two-byte element.
         p.row_stride = 2 * 8 + 1;
       },
       Lumora::tensor_bad_stride},
      {"hwc row stride short",
       [](tensor_params_t& p) {
         p.layout = tensor_layout::hwc;
         // 92 bytes is a multiple of 4 and would hold a planar row, but an interleaved row of 8
         // pixels needs 96.
         p.row_stride = 4 * 8 * 3 - 4;
       },
       Lumora::tensor_bad_stride},
      {"row stride beyond memory",
       [](tensor_params_t& p) { p.row_stride = SIZE_MAX / 2 & ~size_t{3}; },
       Lumora::tensor_bad_size},
      {"plane stride beyond memory",
       [](tensor_params_t& p) { p.plane_stride = SIZE_MAX / 2 & ~size_t{3}; },
       Lumora::tensor_bad_size},
  };
  const test_planes in(8, 3);
  for (const auto& c : cases) {
    tensor_params_t p;
    c.spoil(p);
    const Lumora::tensor_check_t check = Lumora::check_tensor(p, 8, 3);
    EXPECT_EQ(check.code, c.code) << c.name;
    // A reason longer than ten characters rules out an empty or token text without tying the test
    // to its wording.
    EXPECT_GT(std::strlen(check.reason), 10u) << c.name;
    // The 4096 bytes leave room for the 288 of a default 8x3 tensor, so a conversion that went
    // ahead by mistake would show up in the canaries.
    lumora_test::guarded_plane out(1, 4096);
    EXPECT_EQ(Lumora::planes_to_tensor(in.planes, in.pitch, 8, 3, p, out.data()), c.code) << c.name;
    EXPECT_TRUE(out.canaries_intact(0)) << c.name;
    EXPECT_EQ(Lumora::tensor_geometry(p, 8, 3).bytes, 0u) << c.name;
  }
}

TEST(Tensor, BadSizesInputsAndOutputsAreRefused) {
  const tensor_params_t p;
  const test_planes in(8, 3);
  lumora_test::guarded_plane out(1, 4096);
  const struct {
    int width, height;
    int code;
  } bad_sizes[] = {{0, 3, Lumora::tensor_bad_size},
                   {8, 0, Lumora::tensor_bad_size},
                   {-8, 3, Lumora::tensor_bad_size},
                   {8, INT_MIN, Lumora::tensor_bad_size}};
  for (const auto& s : bad_sizes) {
    EXPECT_EQ(Lumora::check_tensor(p, s.width, s.height).code, s.code);
    EXPECT_EQ(Lumora::planes_to_tensor(in.planes, in.pitch, s.width, s.height, p, out.data()),
              s.code);
  }
  // The largest sizes: the byte counts must not wrap into a small tensor.
  EXPECT_EQ(Lumora::check_tensor(p, INT_MAX, INT_MAX).code, Lumora::tensor_bad_size);
  // At four bytes an element, three channels of INT_MAX x INT_MAX come to about 5.5 x 10^19 bytes,
  // beyond the 1.8 x 10^19 that 64 bits hold. Interleaving puts the factor 3 into the row instead
  // of the plane count, hence a second check.
  tensor_params_t hwc;
  hwc.layout = tensor_layout::hwc;
  EXPECT_EQ(Lumora::check_tensor(hwc, INT_MAX, INT_MAX).code, Lumora::tensor_bad_size);
  // Only the middle plane is null, so a check of the first pointer alone would not catch it.
  const uint8_t* missing[3] = {in.planes[0], nullptr, in.planes[2]};
  EXPECT_EQ(Lumora::planes_to_tensor(missing, in.pitch, 8, 3, p, out.data()),
            Lumora::tensor_bad_input);
  EXPECT_EQ(Lumora::planes_to_tensor(nullptr, in.pitch, 8, 3, p, out.data()),
            Lumora::tensor_bad_input);
  // A pitch of 7 is one short of the width 8. The next call shows that a negative pitch is refused
  // even when its magnitude covers the row.
  EXPECT_EQ(Lumora::planes_to_tensor(in.planes, 7, 8, 3, p, out.data()), Lumora::tensor_bad_input);
  EXPECT_EQ(Lumora::planes_to_tensor(in.planes, -8, 8, 3, p, out.data()), Lumora::tensor_bad_input);
  EXPECT_EQ(Lumora::planes_to_tensor(in.planes, in.pitch, 8, 3, p, nullptr),
            Lumora::tensor_bad_output);
  // The refused calls that were given an output shared this buffer, so one look at the end covers
  // them together.
  EXPECT_TRUE(out.canaries_intact(0));
}

}  // namespace
