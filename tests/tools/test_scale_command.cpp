// `lumora scale` and `lumora info` end to end, and the error classes with
// their exit codes.

#include <gtest/gtest.h>

#include <png.h>
#include <filesystem>

#include <cstring>
#include <fstream>

#include "io/image.h"
#include "io/image_file.h"
#include "tool_runner.h"

using Lumora::io::image;
using lumora_tool_test::at;
using lumora_tool_test::load;
using lumora_tool_test::run_tool;
using lumora_tool_test::save;
using lumora_tool_test::scratch_dir;

namespace {

// Each sample is x * 3 + y * 5 + c * 70 modulo 256, so a step in x, y or channel changes the value
// by a known amount: moving 3 right and 2 down adds 19. Samples are interleaved, row by row,
// without padding.
image pattern(int w, int h, int channels) {
  image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels.resize(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        img.pixels[(static_cast<size_t>(y) * w + x) * channels + c] =
            static_cast<uint8_t>(x * 3 + y * 5 + c * 70);
  return img;
}

TEST(ScaleCommand, CropsEveryPlaneOfAColourImage) {
  scratch_dir dir;
  const image in = pattern(300, 200, 3);
  save(dir.file("in.png"), in);
  // A scale of 1 with an offset makes this a pure shift, so output pixels can be compared exactly
  // with input pixels, with no filter rounding to allow for.
  const auto r = run_tool("scale " + dir.file("in.png") + " " + dir.file("out.ppm") +
                          " --scale 1,1 --offset 3,2 --edge extend");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const image out = load(dir.file("out.ppm"));
  ASSERT_EQ(out.width, 300);
  ASSERT_EQ(out.height, 200);
  ASSERT_EQ(out.channels, 3);
  // Samples 29 rows and 60 columns in all three channels. Output (0, 0) in channel 0 must be input
  // (3, 2), which is 9 + 10 = 19. The first mismatch stops the test and prints its position.
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 300; x += 5)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(at(out, x, y, c), at(in, std::min(x + 3, 299), std::min(y + 2, 199), c))
            << x << "," << y;
}

TEST(ScaleCommand, GreyImagesAndTheSamplePhotograph) {
  scratch_dir dir;
  save(dir.file("in.pgm"), pattern(130, 40, 1));
  auto r = run_tool("scale " + dir.file("in.pgm") + " " + dir.file("out.png") + " --vflip");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const image out = load(dir.file("out.png"));
  ASSERT_EQ(out.channels, 1);
  // The top output row must be the bottom input row, 39: at x = 17 that is 51 + 195 = 246, where
  // an unflipped image would have 51.
  EXPECT_EQ(at(out, 17, 0, 0), at(pattern(130, 40, 1), 17, 39, 0));

  r = run_tool(std::string("scale ") + LUMORA_SAMPLE_PHOTO + " " + dir.file("photo.png"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(load(dir.file("photo.png")).width, 960);
}

TEST(ScaleCommand, AlphaIsDroppedAndSaidOnce) {
  scratch_dir dir;
  png_image png;
  // libpng's simplified API needs the struct zeroed and the version set before it is used; the
  // other fields are then filled in for writing.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = 130;
  png.height = 8;
  png.format = PNG_FORMAT_RGBA;
  // Alpha is 200 like the colours, so the image is really translucent and not an opaque one with a
  // spare channel.
  std::vector<uint8_t> px(130 * 8 * 4, 200);
  // The first 0 keeps the samples from being converted to 8 bits, and the second, the row stride,
  // means tightly packed rows.
  ASSERT_TRUE(png_image_write_to_file(&png, dir.file("a.png").c_str(), 0, px.data(), 0, nullptr));
  const auto r = run_tool("scale " + dir.file("a.png") + " " + dir.file("b.png"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("alpha channel dropped"), std::string::npos);
  EXPECT_EQ(load(dir.file("b.png")).channels, 3);
}

TEST(ScaleCommand, ErrorsNameTheCauseAndLeaveNoOutput) {
  scratch_dir dir;
  save(dir.file("good.png"), pattern(64, 64, 3));
  {
    std::ifstream in(dir.file("good.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half of a valid file keeps the PNG signature, so it is recognised as a PNG and has to fail
    // while being decoded, unlike text.png below.
    std::ofstream(dir.file("truncated.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  // The data length is right, 4 * 4 samples of two bytes each, so the fault is in the values: a
  // maxval above 255 means 16-bit samples, and each "xx" is 0x7878 = 30840, above 1000.
  std::ofstream(dir.file("deep.pgm"), std::ios::binary) << "P5\n4 4\n1000\n"
                                                        << std::string(32, 'x');
  // A header without pixels. The dimensions alone must be enough to refuse it, before some 14.7 GB
  // of pixel data is expected.
  std::ofstream(dir.file("huge.ppm"), std::ios::binary) << "P6\n70000 70000\n255\n";
  std::ofstream(dir.file("text.png"), std::ios::binary) << "hello";
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = 8;
  png.height = 8;
  // A 16-bit linear grey format, which is why the buffer below holds uint16_t.
  png.format = PNG_FORMAT_LINEAR_Y;
  std::vector<uint16_t> px(64, 1000);
  ASSERT_TRUE(
      png_image_write_to_file(&png, dir.file("sixteen.png").c_str(), 0, px.data(), 0, nullptr));
  const std::string out = " " + dir.file("out.png");
  // 16-bit samples are read, reduced to 8 bits (io's image tests check how).
  ASSERT_EQ(lumora_tool_test::run_tool("scale " + dir.file("sixteen.png") + " " +
                                       dir.file("sixteen_out.png"))
                .exit_code,
            0);
  // This run succeeded and left a file, so it is removed before the directory is handed to
  // expect_failures, leaving just the inputs.
  std::filesystem::remove(dir.file("sixteen_out.png"));
  // The three classes are 1 for a wrong command line, 2 for an input that cannot be read and 3 for
  // a valid request that cannot be scaled, such as 64 pixels to 5000. The unknown option has an
  // empty text, so no particular wording is asked of it.
  const std::vector<lumora_tool_test::error_case> cases = {
      {"scale " + dir.file("none.png") + out, 2, "cannot open"},
      {"scale " + dir.file("truncated.png") + out, 2, "damaged PNG"},
      {"scale " + dir.file("deep.pgm") + out, 2, "a sample above the maxval"},
      {"scale " + dir.file("huge.ppm") + out, 2, "outside"},
      {"scale " + dir.file("text.png") + out, 2, "not a PNG"},
      {"scale " + dir.file("good.png") + out + " --size 12", 1, "WIDTHxHEIGHT"},
      {"scale " + dir.file("good.png") + " " + dir.file("out.tiff"), 1, "unknown output format"},
      {"scale " + dir.file("good.png") + out + " --size 5000x64", 3, "cannot scale"},
      {"scale " + dir.file("good.png") + out + " --frobnicate", 1, ""},
  };
  lumora_tool_test::expect_failures(dir, cases);
}

TEST(InfoCommand, PrintsVersionBuildIdentificationAndKernelSet) {
  const auto r = run_tool("info");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("LIBLUMORA_POSTPROC"), std::string::npos);
  const size_t set = r.output.find("kernel set ");
  ASSERT_NE(set, std::string::npos) << r.output;
  // "kernel set " is 11 characters, so the name starts at set + 11 and runs to the next space.
  // Which set is chosen depends on the machine, so the four names are accepted alike.
  const std::string name = r.output.substr(set + 11, r.output.find(' ', set + 11) - set - 11);
  EXPECT_TRUE(name == "portable" || name == "avx2" || name == "avx512" || name == "neon") << name;
  EXPECT_NE(r.output.find("this build carries: portable"), std::string::npos) << r.output;
  const auto v = run_tool("--version");
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_NE(v.output.find("lumora "), std::string::npos);
  // No command at all is a usage error, while asking for help is a success.
  EXPECT_EQ(run_tool("").exit_code, 1);
  EXPECT_EQ(run_tool("scale --help").exit_code, 0);
}

// A set the environment names in vain is said once on standard error, and
// by info; a set that is taken, or one LUMORA_FORCE_PORTABLE overrides, is not.
TEST(InfoCommand, AKernelSetNamedInVainIsSaidOnce) {
  scratch_dir dir;
  save(dir.file("in.png"), pattern(8, 8, 3));
  const std::string process = "process " + dir.file("in.png") + " " + dir.file("out.png");
  const struct {
    const char* value;
    const char* says;  // nullptr: nothing said
  } cases[] = {{"bogus", "this build carries no kernel set of that name"},
               {"PORTABLE", "the kernel set names are lower case"},
               {"Portable", "the kernel set names are lower case"},
               {"portable", nullptr}};
  for (const auto& c : cases) {
    // The tool inherits this process's environment, so the variable has to be set before run_tool.
    // The last argument replaces a value that the caller's shell may have set.
    setenv("LUMORA_KERNEL_SET", c.value, 1);
    const auto info = run_tool("info");
    const auto processed = run_tool(process);
    // Cleared before the assertions: a failing ASSERT returns from the test at once and would
    // otherwise leave the variable set for later tests in this process.
    unsetenv("LUMORA_KERNEL_SET");
    ASSERT_EQ(processed.exit_code, 0) << processed.output;
    const std::string note = std::string("LUMORA_KERNEL_SET=") + c.value + " ignored: ";
    if (!c.says) {
      EXPECT_EQ(info.output.find(note), std::string::npos) << info.output;
      continue;
    }
    // The leading newline requires the note to start a line of its own in the info report.
    EXPECT_NE(info.output.find("\n" + note + c.says), std::string::npos) << info.output;
    const size_t first = processed.output.find("lumora: " + note + c.says);
    ASSERT_NE(first, std::string::npos) << processed.output;
    // The search resumes just behind the first note, 8 being the length of "lumora: ", so a hit
    // here is a second copy.
    EXPECT_EQ(processed.output.find(note, first + 8 + note.size()), std::string::npos)
        << "said twice";
  }
  // With portable forced, the name is not consulted, so even a bogus one must bring no complaint.
  setenv("LUMORA_FORCE_PORTABLE", "1", 1);
  setenv("LUMORA_KERNEL_SET", "bogus", 1);
  const auto forced = run_tool("info");
  unsetenv("LUMORA_FORCE_PORTABLE");
  unsetenv("LUMORA_KERNEL_SET");
  EXPECT_EQ(forced.output.find("ignored"), std::string::npos) << forced.output;
}

}  // namespace
