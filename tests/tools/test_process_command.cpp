// `lumora process` and `lumora batch` end to end: geometry of every rotation,
// pixel values against the white-balance and LUT formulas, batches with a
// corrupt file among good ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "io/image.h"
#include "io/image_file.h"
#include "io/jpeg_test_files.h"
#include "tool_runner.h"

using Lumora::io::image;
using lumora_tool_test::file_bytes;
using lumora_tool_test::load;
using lumora_tool_test::run_tool;
using lumora_tool_test::save;
using lumora_tool_test::scratch_dir;

namespace {

// A flat colour: 1:1 scaling keeps it exact, whatever the filter.
image flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  // The cast comes first so that the whole product is computed in size_t rather than int.
  img.pixels.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < img.pixels.size(); i += 3) {
    img.pixels[i] = r;
    img.pixels[i + 1] = g;
    img.pixels[i + 2] = b;
  }
  return img;
}

// Straight from the formulas: y = min(255, min(255, (max(x - sub, 0) * gain)
// >> (shift & 7)) + add), then the gamma curve round(255 (y / 255)^(1 / G)).
int white_balanced(int x, int sub, int add, int gain, int shift) {
  // Negative differences become 0 before the multiplication, and the shift drops the fraction. For
  // x = 200, sub 10, add 5, gain 150, shift 7: 190 * 150 = 28500, >> 7 gives 222, and adding 5
  // gives 227.
  const int scaled = std::min(255, (std::max(x - sub, 0) * gain) >> (shift & 7));
  return std::min(255, scaled + add);
}

TEST(ProcessCommand, ColourStagesFollowTheirFormulas) {
  scratch_dir dir;
  // No --size is given, so the output keeps 256x128 and scaling cannot alter the colour under
  // test.
  save(dir.file("in.png"), flat(256, 128, 200, 100, 30));
  const auto r = run_tool("process " + dir.file("in.png") + " " + dir.file("out.png") +
                          " --wb-r 10,5,150,7 --wb-g 0,0,128,7 --wb-b 0,20,255,6 --gamma 2");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const image out = load(dir.file("out.png"));
  ASSERT_EQ(out.width, 256);
  ASSERT_EQ(out.height, 128);
  // These come to 227, 100 and 139. Green's gain of 128 with shift 7 is exactly 1, so that channel
  // shows the gamma curve alone.
  const int expect[3] = {white_balanced(200, 10, 5, 150, 7), white_balanced(100, 0, 0, 128, 7),
                         white_balanced(30, 0, 20, 255, 6)};
  for (int c = 0; c < 3; ++c) {
    // Gamma is applied after the white balance, with the exponent 1 / 2 for --gamma 2. The three
    // values become 241, 160 and 188.
    const auto want = static_cast<int>(std::lround(255.0 * std::pow(expect[c] / 255.0, 0.5)));
    // One pixel away from the borders, (100, 64), stands for the whole frame because the input is
    // flat.
    EXPECT_EQ(out.pixels[(64 * 256 + 100) * 3 + c], want) << "channel " << c;
  }
}

// A LUT file of 768 values is one table per channel (R, G, B), written as
// numbers or as raw bytes; 256 values serve all three.
TEST(ProcessCommand, LutFilesOfOneTableOrOnePerChannel) {
  scratch_dir dir;
  save(dir.file("in.png"), flat(64, 8, 200, 100, 30));
  // Each channel gets a different curve: red is inverted, green halved and blue left alone, so
  // tables applied to the wrong channel give wrong values.
  const auto table = [](int c, int x) { return c == 0 ? 255 - x : c == 1 ? x / 2 : x; };
  std::string text;
  std::string raw;
  for (int c = 0; c < 3; ++c)
    for (int x = 0; x < 256; ++x) {
      // Commas within a line and a newline after every 16th number, so the text reader meets both
      // separators.
      text += std::to_string(table(c, x)) + (x % 16 == 15 ? "\n" : ",");
      raw += static_cast<char>(table(c, x));
    }
  std::ofstream(dir.file("three.txt")) << text;
  std::ofstream(dir.file("three.bin"), std::ios::binary) << raw;
  // The first 256 bytes are the red table, now shared by all channels.
  std::ofstream(dir.file("one.bin"), std::ios::binary) << raw.substr(0, 256);
  // With three tables 200, 100, 30 become 255 - 200 = 55, 100 / 2 = 50 and 30. With the single
  // inverting table they become 55, 155 and 225.
  const struct {
    const char* file;
    int r, g, b;
  } cases[] = {{"three.txt", 55, 50, 30}, {"three.bin", 55, 50, 30}, {"one.bin", 55, 155, 225}};
  for (const auto& c : cases) {
    const auto r = run_tool("process " + dir.file("in.png") + " " + dir.file("out.png") +
                            " --lut " + dir.file(c.file));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const image out = load(dir.file("out.png"));
    EXPECT_EQ(out.pixels[0], c.r) << c.file;
    EXPECT_EQ(out.pixels[1], c.g) << c.file;
    EXPECT_EQ(out.pixels[2], c.b) << c.file;
  }
}

TEST(ProcessCommand, RotationsTurnTheImage) {
  scratch_dir dir;
  // Left half red, right half blue; 1:1 so the pixels stay exact.
  image in = flat(256, 128, 255, 0, 0);
  // Only red and blue change; green is 0 in both halves.
  for (int y = 0; y < 128; ++y)
    for (int x = 128; x < 256; ++x) {
      in.pixels[(y * 256 + x) * 3] = 0;
      in.pixels[(y * 256 + x) * 3 + 2] = 255;
    }
  save(dir.file("in.ppm"), in);
  // The rotation is clockwise: red starts on the left, moves to the top at 90 degrees, to the
  // right at 180 and to the bottom at 270. Each probe lies 10 pixels from the outer edge, well
  // away from the seam between the colours.
  struct rot_case {
    int degrees;
    const char* size;  // nullptr: the default, the input's size turned
    int w, h;
    int red_x, red_y;  // a pixel that must be red
  } cases[] = {{0, "256x128", 256, 128, 10, 64},    {90, "128x256", 128, 256, 64, 10},
               {180, "256x128", 256, 128, 245, 64}, {270, "128x256", 128, 256, 64, 245},
               {90, nullptr, 128, 256, 64, 10},     {270, nullptr, 128, 256, 64, 245},
               {180, nullptr, 256, 128, 245, 64}};
  for (const rot_case& c : cases) {
    // Both formats must give the same picture once written to a PNG, so the expectations do not
    // depend on the format.
    for (const char* format : {"rgb888", "planar"}) {
      // The cases without a size reuse the names of the sized ones and replace their files, so
      // each output has to be checked before the next run.
      const std::string out = dir.file("r" + std::to_string(c.degrees) + format + ".png");
      const auto r = run_tool("process " + dir.file("in.ppm") + " " + out +
                              (c.size ? std::string(" --size ") + c.size : "") + " --rotate " +
                              std::to_string(c.degrees) + " --format " + format);
      ASSERT_EQ(r.exit_code, 0) << r.output;
      const image img = load(out);
      ASSERT_EQ(img.width, c.w);
      ASSERT_EQ(img.height, c.h);
      // Index of the red sample in interleaved RGB; blue is two samples further on.
      const size_t red = (static_cast<size_t>(c.red_y) * c.w + c.red_x) * 3;
      EXPECT_EQ(img.pixels[red], 255) << c.degrees << " " << format;
      EXPECT_EQ(img.pixels[red + 2], 0) << c.degrees << " " << format;
    }
  }
  // Raw planar output: the three planes one after the other.
  const auto r = run_tool("process " + dir.file("in.ppm") + " " + dir.file("planes.raw") +
                          " --format planar --raw");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::ifstream raw(dir.file("planes.raw"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  // Exactly 3 * 256 * 128 = 98304 bytes: no header and no padding between rows or planes.
  ASSERT_EQ(bytes.size(), 3u * 256 * 128);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 255);  // R plane, left
  // The blue plane starts after two whole planes, at 65536. Column 200 of its first row lies in
  // the blue half.
  const size_t b_right = 2 * 256 * 128 + 200;
  EXPECT_EQ(static_cast<uint8_t>(bytes[b_right]), 255);  // B plane, right
}

TEST(ProcessCommand, BadOptionsAndRefusedGeometries) {
  scratch_dir dir;
  save(dir.file("in.png"), flat(256, 128, 1, 2, 3));
  // Three values are too few for a table of 256.
  std::ofstream(dir.file("short.lut")) << "1 2 3";
  const std::string io = "process " + dir.file("in.png") + " " + dir.file("out.png");
  // Codes as in the other commands: 1 for options, 2 for files, 3 for geometry. --gamma together
  // with --lut exits 1 although the LUT file is itself unusable, so the conflict between options
  // is reported ahead of the file's contents. `batch` refuses --threads even with a valid count.
  const std::vector<lumora_tool_test::error_case> cases = {
      {io + " --wb-r 1,2,3", 1, ""},
      {io + " --wb-g 0,0,300,7", 1, "0 to 255"},
      {io + " --size 10x", 1, "WIDTHxHEIGHT"},
      {io + " --gamma 0.5 --lut " + dir.file("short.lut"), 1, ""},
      {io + " --lut " + dir.file("short.lut"), 2, "256 values"},
      {io + " --lut /dev/zero", 2, "256 values"},  // read to a bound, not to its end
      {io + " --gamma -1", 1, "--gamma"},
      {io + " --raw", 1, "--raw"},
      {io + " --size 20000x10", 3, "cannot turn"},
      {io + " --threads -1", 1, "--threads"},
      {io + " --threads 99999999999", 1, "--threads"},
      {io + " --threads two", 1, "--threads"},
      {"batch " + dir.file("in.png") + " --out-dir " + dir.file("d") + " --threads 4", 1,
       "--threads"},
      {"process " + dir.file("missing.png") + " " + dir.file("out.png"), 2, "cannot open"},
      {io + " --lut " + dir.file("missing.lut"), 2, "cannot open"},
      // Options the output would ignore.
      {io + " --quality 50", 1, "apply to JPEG outputs"},
      {io + " --subsampling 420", 1, "apply to JPEG outputs"},
      {io + " --pad zero", 1, "the padding of --fit"},
      {io + " --fill --pad extend", 1, "the padding of --fit"},
      {"scale " + dir.file("in.png") + " " + dir.file("out.ppm") + " --quality 50", 1,
       "apply to JPEG outputs"},
      {"scale " + dir.file("in.png") + " " + dir.file("out.png") + " --pad gray", 1,
       "the padding of --fit"},
      {"batch " + dir.file("in.png") + " --out-dir " + dir.file("d") + " --ext ppm --quality 5", 1,
       "apply to JPEG outputs"},
  };
  lumora_tool_test::expect_failures(dir, cases);
}

// --threads splits the frame into bands: the same file for every count.
TEST(ProcessCommand, EveryThreadCountWritesTheSameFile) {
  scratch_dir dir;
  const std::string in = LUMORA_SAMPLE_PHOTO;
  // Scaling, rotation and gamma are all active, so a band boundary that disturbed one of them
  // would change the output.
  const std::string args = " --size 300x420 --rotate 90 --gamma 1.2";
  ASSERT_EQ(run_tool("process " + in + " " + dir.file("one.png") + args).exit_code, 0);
  // 0 and the largest 32-bit int are accepted counts too. The reference file above is made without
  // --threads.
  for (const char* threads : {"2", "7", "0", "2147483647"}) {
    const std::string out = dir.file(std::string("t") + threads + ".png");
    ASSERT_EQ(run_tool("process " + in + " " + out + args + " --threads " + threads).exit_code, 0);
    // The encoded files are compared byte for byte, which is stricter than comparing pixels.
    EXPECT_EQ(file_bytes(out), file_bytes(dir.file("one.png"))) << threads;
  }
}

// A flat white frame zoomed 100x60 -> 400x240: with the tool's default
// edge (extend) every output sample stays 255; --edge compliant gives the
// processor's defined bytes, whose outermost samples read zeros beyond the
// image and come out darker. The same in process, batch and demo.
TEST(ProcessCommand, EdgeOfEveryCommand) {
  scratch_dir dir;
  // 100x60 to 400x240 is a 4x zoom on both axes, so filters at the border reach beyond the image.
  save(dir.file("white.png"), flat(100, 60, 255, 255, 255));
  const std::string in = dir.file("white.png");
  struct edge_case {
    std::string args;
    std::string output;
  };
  // The empty option must behave like extend; only the compliant edge takes the other branch
  // below.
  for (const std::string edge : {"", " --edge extend", " --edge compliant"}) {
    const edge_case cases[] = {
        {"process " + in + " " + dir.file("p.png") + " --size 400x240", dir.file("p.png")},
        {"batch " + in + " --out-dir " + dir.file("b") + " --size 400x240",
         dir.file("b/white.png")},
        {"demo " + in + " --out-dir " + dir.file("d") + " --size 400x240",
         dir.file("d/rotate_0.png")},
    };
    for (const edge_case& c : cases) {
      const auto r = run_tool(c.args + edge);
      ASSERT_EQ(r.exit_code, 0) << c.args << edge << ": " << r.output;
      const image out = load(c.output);
      ASSERT_EQ(out.width, 400);
      // The extremes run over every sample of every channel, so a single darkened border sample is
      // enough to lower the minimum.
      const auto [lo, hi] = std::minmax_element(out.pixels.begin(), out.pixels.end());
      // The maximum is 255 for the compliant edge as well: the darkening does not reach the whole
      // frame.
      EXPECT_EQ(*hi, 255) << c.args << edge;
      if (edge == " --edge compliant")
        EXPECT_LT(*lo, 200) << c.args << edge;
      else
        EXPECT_EQ(*lo, 255) << c.args << edge;
    }
  }
}

TEST(BatchCommand, ProcessesTheGoodFilesAndReportsTheBadOne) {
  scratch_dir dir;
  save(dir.file("a.png"), flat(256, 128, 10, 20, 30));
  save(dir.file("b.ppm"), flat(300, 200, 40, 50, 60));
  // A correct PNG signature followed by garbage: the file passes for a PNG by its first bytes and
  // fails only when it is decoded.
  std::ofstream(dir.file("broken.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n garbage";
  // The broken file stands between the good ones, so b.ppm is done only if the batch carries on
  // after a failure.
  const auto r =
      run_tool("batch --out-dir " + dir.file("out") + " -j 2 --size 128x64 " + dir.file("a.png") +
               " " + dir.file("broken.png") + " " + dir.file("b.ppm"));
  // One failed input decides the exit code even though the other two outputs are written.
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_NE(r.output.find("broken.png"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 processed, 1 failed"), std::string::npos) << r.output;
  // Outputs take the input's name with the extension .png unless --ext says otherwise, so b.ppm
  // becomes b.png.
  for (const char* name : {"a.png", "b.png"}) {
    const image out = load(dir.file(std::string("out/") + name));
    EXPECT_EQ(out.width, 128);
    EXPECT_EQ(out.height, 64);
  }
  // The failed input must leave no output behind, not even an empty file.
  std::ifstream none(dir.file("out/broken.png"));
  EXPECT_FALSE(none.good());
}

// A rerun redoes exactly the outputs that other options or inputs made: an
// output the folder's .lumora-manifest records with the same key is kept,
// one made otherwise or not recorded is made again; --overwrite redoes
// everything.
TEST(BatchCommand, RerunsKeepOnlyOutputsMadeWithTheSameOptions) {
  scratch_dir dir;
  save(dir.file("a.png"), flat(256, 128, 10, 20, 30));
  save(dir.file("b.png"), flat(256, 128, 40, 50, 60));
  const std::string run =
      "batch " + dir.file("a.png") + " " + dir.file("b.png") + " --out-dir " + dir.file("out");
  // The steps share one output folder and run in order, each starting from what the previous one
  // left, so reordering them changes the expected counts.
  struct rerun {
    std::string options;
    // Text the summary must contain. Where it ends in "failed, 0." the next number follows the
    // failures directly, which rules out a "done before" count in between.
    const char* summary;
    int width;  // of both outputs afterwards
  } steps[] = {
      {" --size 64x32", "2 processed, 0 failed, 0.", 64},
      {" --size 64x32", "0 processed, 0 failed, 2 done before", 64},
      {" --size 32x16", "2 processed, 0 failed, 0.", 32},
      {" --size 32x16 --gamma 1.5", "2 processed", 32},
      {" --size 32x16 --gamma 1.5 --overwrite", "2 processed", 32},
      {" --size 32x16 --gamma 1.5 --edge compliant", "2 processed", 32},
      {" --size 32x16 --gamma 1.5 --edge compliant", "0 processed, 0 failed, 2 done before", 32},
  };
  // From the third step on the width stays 32, so only the summary can tell a rerun from a kept
  // output when gamma, --overwrite or the edge changes.
  for (const rerun& step : steps) {
    const auto r = run_tool(run + step.options);
    ASSERT_EQ(r.exit_code, 0) << step.options << ": " << r.output;
    EXPECT_NE(r.output.find(step.summary), std::string::npos) << step.options << ": " << r.output;
    for (const char* name : {"out/a.png", "out/b.png"})
      EXPECT_EQ(load(dir.file(name)).width, step.width) << step.options;
  }
  // A removed output is made again; one made from another input (the same
  // name, another folder) is too.
  std::filesystem::remove(dir.file("out/a.png"));
  // Only a.png is missing, so b.png counts as done before although the options are the same for
  // both.
  auto r = run_tool(run + " --size 32x16 --gamma 1.5 --edge compliant");
  EXPECT_NE(r.output.find("1 processed, 0 failed, 1 done before"), std::string::npos) << r.output;
  std::filesystem::create_directory(dir.file("other"));
  // This input also maps to out/a.png, which was just made with the same options. The key
  // therefore has to cover the input as well, or the old picture would be kept.
  save(dir.file("other/a.png"), flat(256, 128, 70, 80, 90));
  r = run_tool("batch " + dir.file("other/a.png") + " --out-dir " + dir.file("out") +
               " --size 32x16 --gamma 1.5 --edge compliant");
  EXPECT_NE(r.output.find("1 processed, 0 failed, 0."), std::string::npos) << r.output;
}

// An output that is one of the inputs, under any name (the input's own
// folder, a hard link, a symbolic link), is refused before anything is
// written.
TEST(BatchCommand, RefusesToReplaceAnInput) {
  namespace fs = std::filesystem;
  scratch_dir dir;
  save(dir.file("a.png"), flat(64, 64, 1, 2, 3));
  fs::create_directory(dir.file("src"));
  // An input of its own whose output name, hard.png, is also the name of the links to a.png made
  // below. Writing that output would reach a.png, the other input of the same batch.
  save(dir.file("src/hard.png"), flat(64, 64, 9, 9, 9));
  fs::create_directory(dir.file("hard"));
  fs::create_hard_link(dir.file("a.png"), dir.file("hard/hard.png"));
  fs::create_directory(dir.file("soft"));
  fs::create_symlink(dir.file("a.png"), dir.file("soft/hard.png"));
  // Taken before the refused runs, to show afterwards that none of them touched the input.
  const std::string before = file_bytes(dir.file("a.png"));
  const std::string both = "batch " + dir.file("a.png") + " " + dir.file("src/hard.png");
  // The first two cases name the input's own folder, once directly and once through src/.., so
  // comparing path strings would miss the second. In the next two a.png has a harmless output, and
  // the refusal must name hard.png.
  const std::vector<lumora_tool_test::error_case> cases = {
      {"batch " + dir.file("a.png") + " --out-dir " + dir.file(""), 1, "is one of the inputs"},
      {"batch " + dir.file("a.png") + " --out-dir " + dir.file("src/.."), 1,
       "is one of the inputs"},
      {both + " --out-dir " + dir.file("hard"), 1, "hard.png is one of the inputs"},
      {both + " --out-dir " + dir.file("soft"), 1, "hard.png is one of the inputs"},
      // process and scale: the same file by any name, unless --overwrite.
      {"process " + dir.file("a.png") + " " + dir.file("a.png") + " --size 8x8", 1,
       "writing it would replace the input"},
      {"process " + dir.file("a.png") + " " + dir.file("hard/hard.png"), 1, "give --overwrite"},
      {"scale " + dir.file("a.png") + " " + dir.file("soft/hard.png") + " --size 8x8", 1,
       "give --overwrite"},
  };
  lumora_tool_test::expect_failures(dir, cases);
  EXPECT_EQ(file_bytes(dir.file("a.png")), before);
  // With --overwrite the same path may be both input and output. Each command gets a fresh file
  // because the run replaces it; a width of 8 instead of 64 shows that it did.
  for (const char* command : {"process", "scale"}) {
    const std::string in = dir.file(std::string(command) + ".png");
    save(in, flat(64, 64, 1, 2, 3));
    const auto r = run_tool(std::string(command) + " " + in + " " + in + " --size 8x4 --overwrite");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(load(in).width, 8) << command;
  }
}

}  // namespace

namespace {

TEST(DemoCommand, WritesAllFourRotationsOfTheSamplePhotograph) {
  scratch_dir dir;
  // No input is named, so the command falls back on the sample photograph.
  const auto r = run_tool("demo --out-dir " + dir.file("out"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (int degrees : {0, 90, 180, 270}) {
    const image img = load(dir.file("out/rotate_" + std::to_string(degrees) + ".png"));
    // Quarter turns swap the sides: 640x400 becomes 400x640 at 90 and 270 degrees.
    const bool turned = degrees % 180 != 0;
    EXPECT_EQ(img.width, turned ? 400 : 640) << degrees;
    EXPECT_EQ(img.height, turned ? 640 : 400) << degrees;
    // The angle is right-aligned to three characters in the report: 0 gets two spaces in front, 90
    // one and 180 none.
    EXPECT_NE(r.output.find("rotated " + std::string(degrees < 100 ? " " : "") +
                            (degrees < 10 ? " " : "") + std::to_string(degrees)),
              std::string::npos)
        << r.output;
  }
}

TEST(DemoCommand, NamesThePhotographRelativeToTheCurrentFolderBelowIt) {
  scratch_dir dir;
  const std::filesystem::path photo = LUMORA_SAMPLE_PHOTO;
  // Two levels above the photograph, the folder that contains data/.
  const std::string tree = photo.parent_path().parent_path().string();
  // The second argument is the folder the tool is run in.
  const auto below = run_tool("demo --out-dir " + dir.file("a"), tree);
  // rfind with position 0 matches only at the very start, so the path must open the output with
  // nothing in front of it.
  EXPECT_EQ(below.output.rfind("data/garden_960x600.png: 960x600", 0), 0u) << below.output;
  const auto beside = run_tool("demo --out-dir " + dir.file("b"), dir.file(""));
  // Run from the scratch folder, which does not contain the photograph, the tool prints the path
  // as it was given in full.
  EXPECT_EQ(beside.output.rfind(photo.string() + ": 960x600", 0), 0u) << beside.output;
}

}  // namespace
