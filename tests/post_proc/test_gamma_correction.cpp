/*
 * Compares gamma_correction with a plain lookup, where each output sample must equal t.lut at the
 * input sample. Tables come from table_of, which wraps a formula, or from random_table, which
 * takes a seeded pattern, and fill_all_values supplies ramp input. The cases vary one circumstance
 * at a time: the table's contents, its address, the sample values, and input used as output.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "post_proc/gamma_correction.h"
#include "post_proc/plane_test_utils.h"

using namespace Lumora;
using lumora_test::guarded_plane;

namespace {

gamma_correction_params_t table_of(int (*f)(int)) {
  gamma_correction_params_t t;
  for (int i = 0; i < 256; ++i) t.lut[i] = static_cast<uint8_t>(f(i));
  return t;
}

gamma_correction_params_t random_table(int seed) {
  gamma_correction_params_t t;
  for (int i = 0; i < 256; ++i) t.lut[i] = lumora_test::pattern_byte(i, 0, seed);
  return t;
}

// Every value at every lane position of two vectors, so each value meets
// every piece and lane half of the lookup.
void fill_all_values(guarded_plane& p) {
  // The step of 7 shifts the ramp per row: value 7 sits at x 7 in row 0 and at x 0 in row 1.
  for (int y = 0; y < p.rows(); ++y)
    for (int x = 0; x < p.pitch(); ++x) p.row(y)[x] = static_cast<uint8_t>(x + 7 * y);
}

TEST(GammaCorrection, MapsEverySampleThroughTheTable) {
  const gamma_correction_params_t tables[] = {
      table_of([](int i) { return i; }), table_of([](int i) { return 255 - i; }),
      table_of([](int i) { return i * i / 255; }), random_table(1), random_table(2)};
  for (const gamma_correction_params_t& t : tables) {
    guarded_plane in(256, 256), out(256, 256);
    fill_all_values(in);
    ASSERT_EQ(gamma_correction(256, 256, 256, 256, t, in.data(), out.data()), 0);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) ASSERT_EQ(out.row(y)[x], t.lut[in.row(y)[x]]) << x << "," << y;
  }
}

TEST(GammaCorrection, SegmentBorders) {
  const gamma_correction_params_t t = random_table(3);
  guarded_plane p(1, 128);
  const uint8_t borders[] = {0, 15, 16, 31, 32, 127, 128, 143, 144, 255};
  // The call runs in place and overwrites p, so borders stays the reference for the lookups below.
  for (size_t i = 0; i < sizeof borders; ++i) p.row(0)[i] = borders[i];
  ASSERT_EQ(gamma_correction(sizeof borders, 1, 128, 128, t, p.data(), p.data()), 0);
  for (size_t i = 0; i < sizeof borders; ++i)
    EXPECT_EQ(p.row(0)[i], t.lut[borders[i]]) << int{borders[i]};
}

TEST(GammaCorrection, TableAtAnyAddress) {
  const gamma_correction_params_t t = random_table(4);
  // With storage aligned to 128, offset 37 is surely an odd address.
  alignas(128) uint8_t storage[256 + 128];
  std::memcpy(storage + 37, &t, sizeof t);
  const auto& unaligned = *reinterpret_cast<const gamma_correction_params_t*>(storage + 37);
  guarded_plane in(4, 128), a(4, 128), b(4, 128);
  fill_all_values(in);
  ASSERT_EQ(gamma_correction(128, 4, 128, 128, t, in.data(), a.data()), 0);
  ASSERT_EQ(gamma_correction(128, 4, 128, 128, unaligned, in.data(), b.data()), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(a.row(y)[x], b.row(y)[x]);
}

TEST(GammaCorrection, PaddingMappedInPlaceAndNothingBeyond) {
  const gamma_correction_params_t t = random_table(5);
  guarded_plane in(3, 256), inplace(3, 256);
  fill_all_values(in);
  fill_all_values(inplace);
  // Width 100 rounds up to 128, so columns 100 to 127 are mapped too, while 128 to 255 must keep
  // their input.
  ASSERT_EQ(gamma_correction(100, 3, 256, 256, t, inplace.data(), inplace.data()), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(inplace.row(y)[x], t.lut[in.row(y)[x]]);
  for (int y = 0; y < 3; ++y)
    for (int x = 128; x < 256; ++x) ASSERT_EQ(inplace.row(y)[x], in.row(y)[x]);
}

}  // namespace
