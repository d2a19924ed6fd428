// The tool on raw Bayer frames: the sample photograph mosaicked into each
// order comes back closest to itself under its own order's name, MIPI RAW10
// reads as the same samples in 16-bit containers, the raw options reach the
// library's bytes, PNG and PGM files are read as Bayer planes of their own
// size and depth, quad's default size is its picture's, a batch remakes
// outputs whose raw options changed, and each refused value is named with
// nothing written.

#include <gtest/gtest.h>
#include <png.h>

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

// The index into this array also selects the row of cells and is the order argument of mosaic, so
// both arrays must be rearranged together. The tests below pass 1 for bayer_rggb and 2 for
// bayer_grbg as bare numbers.
const char* const orders[] = {"bayer_bggr", "bayer_rggb", "bayer_grbg", "bayer_gbrg"};
// Each order's top-left cell, row by row, as channel numbers.
const int cells[4][4] = {{2, 1, 1, 0}, {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}};

// The photograph's samples in the order's mosaic, 10 bits (v8 * 4 + 2).
std::vector<int> mosaic(const image& photo, int order) {
  // One sample per pixel, row after row with no padding. For order 1, pixel (3, 2) falls on cell
  // index 2 * 0 + 1 = 1, which is green. An 8-bit 255 becomes 1022, so samples stay within 10
  // bits, and shifting right by 2 gives the 8-bit value back.
  std::vector<int> v(static_cast<size_t>(photo.width) * photo.height);
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x)
      v[static_cast<size_t>(y) * photo.width + x] =
          at(photo, x, y, cells[order][2 * (y % 2) + x % 2]) * 4 + 2;
  return v;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  // The stream is a temporary, so it is closed at the end of this statement and the bytes are in
  // the file before the tool is started on it. Binary mode keeps a byte of 10 from being expanded
  // to a two-byte line end on Windows.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<uint8_t> containers(const std::vector<int>& v) {
  std::vector<uint8_t> b;
  // Low byte first, the reverse of the order in pgm: 1022 is 0x3FE and is stored as FE 03.
  for (int s : v) {
    b.push_back(static_cast<uint8_t>(s & 0xFF));
    b.push_back(static_cast<uint8_t>(s >> 8));
  }
  return b;
}

// RAW10: the high 8 bits of 4 pixels, then their low 2 bits.
std::vector<uint8_t> raw10(const std::vector<int>& v) {
  std::vector<uint8_t> b;
  // Reads four samples per turn, so the count must be a multiple of 4 or v[i + k] runs past the
  // end. Row ends are not considered either; that works at a width of 960, where each row fills
  // exactly 1200 bytes.
  for (size_t i = 0; i < v.size(); i += 4) {
    uint8_t low = 0;
    for (size_t k = 0; k < 4; ++k) {
      b.push_back(static_cast<uint8_t>(v[i + k] >> 2));
      // The first pixel takes the lowest two bits: samples 1, 2, 3, 0 give 1 + 8 + 48 = 57.
      low = static_cast<uint8_t>(low | (v[i + k] & 3) << (2 * k));
    }
    b.push_back(low);
  }
  return b;
}

// The samples as a binary PGM of that maxval (big-endian words above 255).
std::vector<uint8_t> pgm(const std::vector<int>& v, int w, int h, int maxval) {
  const std::string header =
      "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
  std::vector<uint8_t> b(header.begin(), header.end());
  for (int s : v) {
    // The width of a sample follows maxval, not the sample's value: with 1023, 900 is written as
    // 03 84, and a sample of 5 still takes two bytes.
    if (maxval > 255) b.push_back(static_cast<uint8_t>(s >> 8));
    b.push_back(static_cast<uint8_t>(s & 0xFF));
  }
  return b;
}

double mean_difference(const image& a, const image& b) {
  double sum = 0;
  // Walks a and reads b at the same index, so both images must have the same size. The result is
  // the mean per channel value, not per pixel.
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
    // Starts above any possible mean of 8-bit differences, which is at most 255, so the first
    // wrong name replaces it.
    double nearest_wrong = 1e9;
    for (int named = 0; named < 4; ++named) {
      // With no --size the picture keeps the photograph's dimensions, as mean_difference needs.
      // Each run overwrites out.ppm, so the exit code is asserted first; after a failed run the
      // picture of the name before could be measured instead.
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
    // Being closest is not enough: the right name must beat the best wrong one by more than four
    // times. An own difference of 2 needs every wrong one above 8.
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
  // The size is written out here while mosaic takes it from the photograph, so the sample must be
  // 960x600 for the raw files to match.
  const std::string common =
      " --in-format bayer_rggb --in-size 960x600 --bits 10 --size 320x200"
      " --demosaic quad --black-level 40 --raw-gains 300,256,410";
  ASSERT_EQ(run_tool("process " + dir.file("c.raw") + " " + dir.file("c.ppm") + common).exit_code,
            0);
  ASSERT_EQ(run_tool("process " + dir.file("p.raw") + " " + dir.file("p.ppm") + common +
                     " --packing mipi")
                .exit_code,
            0);
  // The view below holds a bare pointer into this vector, so it has to stay alive and unchanged
  // until run returns.
  const std::vector<uint8_t> bytes = containers(v);
  Lumora::frame_view view;
  view.format = Lumora::pixel_format::bayer_rggb;
  view.width = 960;
  view.height = 600;
  view.planes[0] = bytes.data();
  // In bytes, not samples: 960 samples of two bytes each.
  view.strides[0] = 1920;
  view.bits = 10;
  Lumora::pipeline_settings s;
  s.out_width = 320;
  s.out_height = 200;
  s.edge = Lumora::scaler_edge::extend;  // the tool's default
  s.demosaic = Lumora::demosaic_method::quad;
  s.black_level = 40;
  s.raw_gains = {300, 256, 410};
  // The 128 spare bytes leave room to move the start up to a multiple of 128. Adding 127 and
  // clearing the low seven bits takes an address ending in 0x10 to one ending in 0x80, a step of
  // at most 127, so the 192000 picture bytes still fit.
  std::vector<uint8_t> out(3 * 320 * 200 + 128);
  auto* dst =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) & ~uintptr_t{127});
  Lumora::FramePipeline p;
  const Lumora::pipeline_result r = p.run(view, s, dst);
  ASSERT_TRUE(r.ok()) << r.reason;
  const std::vector<uint8_t> library(dst, dst + 3 * 320 * 200);
  // Both files are held against the same library bytes, so this also shows that the packing makes
  // no difference to the picture.
  EXPECT_EQ(load(dir.file("c.ppm")).pixels, library);
  EXPECT_EQ(load(dir.file("p.ppm")).pixels, library);
}

// A PGM of maxval 1023 is a 10-bit plane, one of maxval 255 an 8-bit one,
// a 16-bit PNG (written here by the tool's own io) a 16-bit plane: each as
// the raw file of the same samples, without --in-size.
TEST(BayerCommands, PgmAndPngFilesAreBayerPlanesOfTheirOwnSizeAndDepth) {
  const image photo = load(LUMORA_SAMPLE_PHOTO);
  const std::vector<int> v10 = mosaic(photo, 2);
  std::vector<int> v8(v10.size());
  std::vector<int> v16(v10.size());
  for (size_t i = 0; i < v10.size(); ++i) {
    v8[i] = v10[i] >> 2;
    // The largest sample, 1022, becomes 65425, which still fits 16 bits. Adding 17 puts bits below
    // the 10-bit step, so the samples use more than the top ten bits.
    v16[i] = v10[i] * 64 + 17;
  }
  scratch_dir dir;
  struct file_case {
    std::string file;
    std::vector<uint8_t> bytes;
    std::string raw_bits;
    std::vector<uint8_t> raw;
  };
  // The 16-bit case must stay last: the PNG check after the loop compares with the f.ppm that it
  // leaves behind. Its upper-case extension also has the tool recognise a PGM by a name in
  // capitals.
  const std::vector<file_case> cases = {
      {"a.pgm", pgm(v10, 960, 600, 1023), "10", containers(v10)},
      {"b.pgm", pgm(v8, 960, 600, 255), "8", std::vector<uint8_t>(v8.begin(), v8.end())},
      {"c.PGM", pgm(v16, 960, 600, 65535), "16", containers(v16)},
  };
  const std::string options = " --in-format bayer_grbg --size 300x200 --black-level 3";
  for (const file_case& c : cases) {
    write_bytes(dir.file(c.file), c.bytes);
    write_bytes(dir.file("same.raw"), c.raw);
    // Neither size nor depth is passed for the PGM, so the tool has to take both from its header;
    // the raw twin is given them as options.
    const auto r = run_tool("process " + dir.file(c.file) + " " + dir.file("f.ppm") + options);
    ASSERT_EQ(r.exit_code, 0) << c.file << ": " << r.output;
    ASSERT_EQ(run_tool("process " + dir.file("same.raw") + " " + dir.file("r.ppm") + options +
                       " --in-size 960x600 --bits " + c.raw_bits)
                  .exit_code,
              0);
    EXPECT_EQ(load(dir.file("f.ppm")).pixels, load(dir.file("r.ppm")).pixels) << c.file;
  }
  // A 16-bit grey PNG of the same samples reads as the 16-bit PGM.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 960;
  png.height = 600;
  // One grey channel of 16-bit words. In the write call, the first 0 keeps libpng from reducing
  // them to 8 bits and the second tells it that rows follow each other without padding.
  png.format = PNG_FORMAT_LINEAR_Y;
  const std::vector<uint16_t> words(v16.begin(), v16.end());
  ASSERT_TRUE(
      png_image_write_to_file(&png, dir.file("c.png").c_str(), 0, words.data(), 0, nullptr));
  ASSERT_EQ(
      run_tool("process " + dir.file("c.png") + " " + dir.file("png.ppm") + options).exit_code, 0);
  EXPECT_EQ(load(dir.file("png.ppm")).pixels, load(dir.file("f.ppm")).pixels);
}

// quad makes a W/2 x H/2 picture, so that is the default size, as for
// every input; turned by --rotate.
TEST(BayerCommands, QuadsDefaultSizeIsItsPicture) {
  scratch_dir dir;
  write_bytes(dir.file("in.pgm"), pgm(std::vector<int>(64 * 48, 100), 64, 48, 255));
  write_bytes(dir.file("in.raw"), std::vector<uint8_t>(64 * 48, 100));
  struct size_case {
    std::string args;
    int width;
    int height;
  };
  // A 64x48 mosaic gives 32x24 with quad, 24x32 once turned by 90 degrees, and stays 64x48 without
  // quad. The samples are all 100 because just the dimensions are checked.
  const std::vector<size_case> cases = {
      {dir.file("in.pgm") + " --in-format bayer_rggb --demosaic quad", 32, 24},
      {dir.file("in.raw") + " --in-format bayer_rggb --in-size 64x48 --demosaic quad", 32, 24},
      {dir.file("in.raw") + " --in-format bayer_rggb --in-size 64x48 --demosaic quad --rotate 90",
       24, 32},
      {dir.file("in.raw") + " --in-format bayer_rggb --in-size 64x48", 64, 48},
  };
  for (const size_case& c : cases) {
    // args is cut at its first space to put the output path between the input path and the
    // options, so the scratch directory's path must not contain a space.
    const auto r = run_tool("process " + c.args.substr(0, c.args.find(' ')) + " " +
                            dir.file("o.ppm") + c.args.substr(c.args.find(' ')));
    ASSERT_EQ(r.exit_code, 0) << c.args << ": " << r.output;
    const image out = load(dir.file("o.ppm"));
    EXPECT_EQ(out.width, c.width) << c.args;
    EXPECT_EQ(out.height, c.height) << c.args;
  }
}

// The raw options decide the bytes, so a rerun with other values remakes
// the outputs instead of keeping those of before.
TEST(BayerCommands, ABatchRemakesOutputsWhoseRawOptionsChanged) {
  scratch_dir dir;
  std::vector<int> v(64 * 48);
  // As 37 is odd, the 3072 samples run through each value from 0 to 1023 three times; i = 28 gives
  // 1036 % 1024 = 12. Varied samples let a changed option show in the output.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(i * 37 % 1024);
  write_bytes(dir.file("in.pgm"), pgm(v, 64, 48, 1023));
  const std::string batch = "batch " + dir.file("in.pgm") + " --out-dir " + dir.file("out") +
                            " --ext ppm --in-format bayer_rggb --size 32x24";
  std::vector<uint8_t> last;
  // Each entry is added to the plain batch command, not to the options of the run before. A
  // picture is compared with its predecessor alone, so neighbours in this list must give different
  // pictures.
  for (const std::string more :
       {"", " --black-level 200", " --raw-gains 512,256,256", " --demosaic quad", " --bits 12"}) {
    const auto r = run_tool(batch + more);
    ASSERT_EQ(r.exit_code, 0) << more << ": " << r.output;
    const std::vector<uint8_t> now = load(dir.file("out/in.ppm")).pixels;
    EXPECT_NE(now, last) << more << ": the output of before was kept";
    last = now;
  }
}

TEST(BayerCommands, RefusedValuesAreNamedAndWriteNothing) {
  scratch_dir dir;
  // 6144 bytes fit a 64x48 frame of 16-bit containers, and also the 64x96 gray frame below, so
  // those cases are not refused for the file's length. As MIPI RAW10 a row takes 80 bytes and the
  // frame 3840, which is the mismatch one case expects.
  write_bytes(dir.file("cap.raw"), std::vector<uint8_t>(64 * 48 * 2, 0x40));
  const std::string in = "process " + dir.file("cap.raw") + " " + dir.file("o.png") +
                         " --in-format bayer_grbg --in-size 64x48";
  write_bytes(dir.file("cap.pgm"), pgm(std::vector<int>(64 * 48, 900), 64, 48, 1023));
  write_bytes(dir.file("grey8.pgm"), pgm(std::vector<int>(64 * 48, 90), 64, 48, 255));
  write_bytes(dir.file("odd.pgm"), pgm(std::vector<int>(63 * 48, 90), 63, 48, 255));
  const std::string ppm = "P6\n64 48\n255\n" + std::string(64 * 48 * 3, '\x10');
  write_bytes(dir.file("rgb.ppm"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
  // Size and depth are left out because the PGM header supplies them; the cases built on this add
  // options that contradict the file or don't apply to it.
  const std::string pgm_in =
      "process " + dir.file("cap.pgm") + " " + dir.file("o.png") + " --in-format bayer_grbg";
  const std::string grey8_in =
      "process " + dir.file("grey8.pgm") + " " + dir.file("o.png") + " --in-format bayer_grbg";
  // Each case gives the arguments, the exit code and a piece of the message. Here 1 goes with
  // values refused from the command line alone, 2 with options that don't suit the input file, and
  // 3 with a black level too high for the depth read from the file. Limits are tried one step
  // outside: at 12 bits the highest black level is 4094, so 4095 is refused, and gains end at
  // 4096, so 4097 is.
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
      {"process " + dir.file("cap.raw") + " " + dir.file("o.png") + " --in-format bayer_grbg", 2,
       "needs --in-size WIDTHxHEIGHT; PNG and PGM files"},
      {"process " + dir.file("cap.raw") + " " + dir.file("o.png") + " --in-format nv12", 1,
       "--in-format nv12 needs --in-size"},
      {pgm_in + " --in-size 64x40", 2, "the file holds a 64x48 plane of 16-bit samples, not the"},
      {pgm_in + " --packing mipi", 2, "--packing mipi describes raw files"},
      {pgm_in + " --in-size 64x48 --frame 0", 2, "describe raw files"},
      {pgm_in + " --in-size 64x48 --in-stride 80", 2, "describe raw files"},
      {pgm_in + " --bits 8", 2, "--bits is 9 to 16 for them"},
      {pgm_in + " --black-level 1023", 3, "of 10 bits: a black level of 1023"},
      {grey8_in + " --bits 10", 2, "plane of 8-bit samples, not --bits 10"},
      {"process " + dir.file("odd.pgm") + " " + dir.file("o.png") + " --in-format bayer_grbg", 2,
       "63x48 plane of 8-bit samples; a Bayer frame's width and height are even"},
      {"process " + dir.file("rgb.ppm") + " " + dir.file("o.png") + " --in-format bayer_grbg", 2,
       "a PPM file holds RGB samples"},
      {"process " + std::string(LUMORA_SAMPLE_PHOTO) + " " + dir.file("o.png") +
           " --in-format bayer_grbg",
       2, "the PNG holds RGB samples; a raw plane is 8- or 16-bit grey"},
  };
  // All the commands name the same output, o.png in this directory, so one success would leave a
  // file there for the cases after it.
  lumora_tool_test::expect_failures(dir, cases);
}

}  // namespace
