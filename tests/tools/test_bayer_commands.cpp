// The tool on raw Bayer frames: the sample photograph mosaicked into each
// order comes back closest to itself under its own order's name, MIPI RAW10
// reads as the same samples in 16-bit containers, the raw options reach the
// library's bytes, and each refused value is named with nothing written.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "tool_runner.h"

namespace {

using Lumora::io::image;
using lumora_tool_test::at;
using lumora_tool_test::error_case;
using lumora_tool_test::load;
using lumora_tool_test::run_tool;
using lumora_tool_test::scratch_dir;

const char* const orders[] = {"bayer_bggr", "bayer_rggb", "bayer_grbg", "bayer_gbrg"};
// Each order's top-left cell, row by row, as channel numbers.
const int cells[4][4] = {{2, 1, 1, 0}, {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}};

// The photograph's samples in the order's mosaic, 10 bits (v8 * 4 + 2).
std::vector<int> mosaic(const image& photo, int order) {
  std::vector<int> v(static_cast<size_t>(photo.width) * photo.height);
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x)
      v[static_cast<size_t>(y) * photo.width + x] =
          at(photo, x, y, cells[order][2 * (y % 2) + x % 2]) * 4 + 2;
  return v;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<uint8_t> containers(const std::vector<int>& v) {
  std::vector<uint8_t> b;
  for (int s : v) {
    b.push_back(static_cast<uint8_t>(s & 0xFF));
    b.push_back(static_cast<uint8_t>(s >> 8));
  }
  return b;
}

// RAW10: the high 8 bits of 4 pixels, then their low 2 bits.
std::vector<uint8_t> raw10(const std::vector<int>& v) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < v.size(); i += 4) {
    uint8_t low = 0;
    for (size_t k = 0; k < 4; ++k) {
      b.push_back(static_cast<uint8_t>(v[i + k] >> 2));
      low = static_cast<uint8_t>(low | (v[i + k] & 3) << (2 * k));
    }
    b.push_back(low);
  }
  return b;
}

double mean_difference(const image& a, const image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / static_cast<double>(a.pixels.size());
}

TEST(BayerCommands, EachOrderComesBackClosestUnderItsOwnName) {
  const image photo = load(LUMORA_SAMPLE_PHOTO);
  scratch_dir dir;
  const std::string size = std::to_string(photo.width) + "x" + std::to_string(photo.height);
  for (int actual = 0; actual < 4; ++actual) {
    write_bytes(dir.file("in.raw"), containers(mosaic(photo, actual)));
    double own = 0;
    double nearest_wrong = 1e9;
    for (int named = 0; named < 4; ++named) {
      const lumora_tool_test::run_result r =
          run_tool("process " + dir.file("in.raw") + " " + dir.file("out.ppm") + " --in-format " +
                   orders[named] + " --in-size " + size + " --bits 10");
      ASSERT_EQ(r.exit_code, 0) << r.output;
      const double d = mean_difference(load(dir.file("out.ppm")), photo);
      if (named == actual)
        own = d;
      else
        nearest_wrong = std::min(nearest_wrong, d);
    }
    EXPECT_LT(own * 4, nearest_wrong)
        << orders[actual] << ": " << own << " against " << nearest_wrong;
  }
}

TEST(BayerCommands, Raw10AndContainersAndTheOptionsGiveTheLibrarysBytes) {
  const image photo = load(LUMORA_SAMPLE_PHOTO);
  const std::vector<int> v = mosaic(photo, 1);
  scratch_dir dir;
  write_bytes(dir.file("c.raw"), containers(v));
  write_bytes(dir.file("p.raw"), raw10(v));
  const std::string common =
      " --in-format bayer_rggb --in-size 960x600 --bits 10 --size 320x200"
      " --demosaic quad --black-level 40 --raw-gains 300,256,410";
  ASSERT_EQ(run_tool("process " + dir.file("c.raw") + " " + dir.file("c.ppm") + common).exit_code,
            0);
  ASSERT_EQ(run_tool("process " + dir.file("p.raw") + " " + dir.file("p.ppm") + common +
                     " --packing mipi")
                .exit_code,
            0);
  const std::vector<uint8_t> bytes = containers(v);
  Lumora::frame_view view;
  view.format = Lumora::pixel_format::bayer_rggb;
  view.width = 960;
  view.height = 600;
  view.planes[0] = bytes.data();
  view.strides[0] = 1920;
  view.bits = 10;
  Lumora::pipeline_settings s;
  s.out_width = 320;
  s.out_height = 200;
  s.edge = Lumora::scaler_edge::extend;  // the tool's default
  s.demosaic = Lumora::demosaic_method::quad;
  s.black_level = 40;
  s.raw_gains = {300, 256, 410};
  std::vector<uint8_t> out(3 * 320 * 200 + 128);
  auto* dst =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) & ~uintptr_t{127});
  Lumora::FramePipeline p;
  const Lumora::pipeline_result r = p.run(view, s, dst);
  ASSERT_TRUE(r.ok()) << r.reason;
  const std::vector<uint8_t> library(dst, dst + 3 * 320 * 200);
  EXPECT_EQ(load(dir.file("c.ppm")).pixels, library);
  EXPECT_EQ(load(dir.file("p.ppm")).pixels, library);
}

TEST(BayerCommands, RefusedValuesAreNamedAndWriteNothing) {
  scratch_dir dir;
  write_bytes(dir.file("cap.raw"), std::vector<uint8_t>(64 * 48 * 2, 0x40));
  const std::string in = "process " + dir.file("cap.raw") + " " + dir.file("o.png") +
                         " --in-format bayer_grbg --in-size 64x48";
  const std::vector<error_case> cases = {
      {in + " --bits 17", 1, "--bits 17: samples hold 8 bits, or 9 to 16"},
      {in + " --bits 7", 1, "--bits 7"},
      {in + " --bits 14 --packing mipi", 1, "MIPI packing holds 10 or 12 bits"},
      {in + " --bits 12 --black-level 4095", 1, "--black-level 4095: the black level is 0 to 4094"},
      {in + " --bits 12 --black-level -1", 1, "--black-level -1"},
      {in + " --bits 12 --raw-gains 256,4097,256", 1, "each gain is 0 to 4096"},
      {in + " --bits 12 --raw-gains 256,-1,256", 1, "each gain is 0 to 4096"},
      {in + " --bits 12 --demosaic bilinear", 1, "--demosaic"},
      {in + " --packing mipi", 2, "a raw bayer_grbg 64x48 frame is 3840 bytes, the file has 6144"},
      {"process " + dir.file("cap.raw") + " " + dir.file("o.png") +
           " --in-format bayer_grbg --in-size 63x48 --bits 12",
       1, "--in-size 63x48: a Bayer frame's width and height are even"},
      {"process " + dir.file("cap.raw") + " " + dir.file("o.png") +
           " --in-format gray --in-size 64x96 --bits 12",
       1, "apply to Bayer inputs"},
  };
  lumora_tool_test::expect_failures(dir, cases);
}

}  // namespace
