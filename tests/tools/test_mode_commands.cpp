// --fit, --fill and --pad of `process`, `batch` and `scale`, shrinks beyond
// 16x, JPEG files through the tool, and the exit codes of what cannot be
// served.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "io/image.h"
#include "io/image_file.h"
#include "io/jpeg_test_files.h"
#include "tool_runner.h"

using Lumora::io::image;
using namespace lumora_tool_test;

namespace {

// Fills a deterministic RGB test picture, row by row with the channels interleaved. Blocks of 7x5
// pixels give coarse steps, x ^ y adds fine detail, and c * 80 keeps the channels apart, so a
// swapped channel, a shifted row or a different filter shows up in a comparison. The sum wraps
// modulo 256 in the cast: x = 7, y = 5, c = 1 gives 13 + 29 + 80 + 2 = 124.
image varied(int w, int h) {
  image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        img.pixels.push_back(static_cast<uint8_t>((x / 7) * 13 + (y / 5) * 29 + c * 80 + (x ^ y)));
  return img;
}

// The frames of the day-one cases, from JPEG files, in every mode.
TEST(ModeCommands, LargeJpegFramesToANetworkInputInEveryMode) {
  scratch_dir dir;
  write_test_jpeg(dir.file("uhd.jpg"), 3840, 2160, {});
  write_test_jpeg(dir.file("photo.jpg"), 4000, 3000, {3, JCS_RGB, true});
  for (const char* in : {"uhd.jpg", "photo.jpg"})
    for (const char* mode : {"", " --fit", " --fill"}) {
      // The empty mode runs the command's default. The same output file is rewritten in each
      // round, so it is loaded before the next run.
      const auto r = run_tool("process " + dir.file(in) + " " + dir.file("out.png") +
                              " --size 224x224" + mode);
      ASSERT_EQ(r.exit_code, 0) << in << mode << ": " << r.output;
      const image out = load(dir.file("out.png"));
      // With --fit too the file has the full size asked for, because the bars are part of the
      // output.
      EXPECT_EQ(out.width, 224);
      EXPECT_EQ(out.height, 224);
    }
  // The letterbox of 3840x2160: content rows 49 to 174, gray bars around.
  ASSERT_EQ(run_tool("process " + dir.file("uhd.jpg") + " " + dir.file("fit.png") +
                     " --size 224x224 --fit")
                .exit_code,
            0);
  const image fit = load(dir.file("fit.png"));
  // 3840 -> 224 leaves 2160 * 224 / 3840 = 126 content rows, and (224 - 126) / 2 = 49 bar rows on
  // each side. Rows 48 and 175 are the bar rows that touch the content, so a placement wrong by
  // one row fails here or in the two checks below.
  for (int y : {0, 48, 175, 223})
    for (int x = 0; x < 224; ++x) ASSERT_EQ(at(fit, x, y, 1), 0x80) << x << "," << y;
  EXPECT_NE(at(fit, 5, 49, 0), 0x80);
  EXPECT_NE(at(fit, 5, 174, 2), 0x80);
}

// The processor path and `scale --compliant` are the same composition: the
// processor with identity colour stages adds nothing. The tool's edge
// (extend by default) is scale's extend; --edge compliant is scale's zero
// edge, the processor's defined bytes.
TEST(ModeCommands, ProcessEqualsScaleWithTheFrameScalerOptions) {
  scratch_dir dir;
  // 2000 -> 100 is a 20x shrink across and 600 -> 100 only 6x down, so the two axes take different
  // ratios in the stretch. With --fit both shrink 20x, leaving 30 content rows between bars of 35.
  save(dir.file("in.png"), varied(2000, 600));
  const std::pair<const char*, const char*> edges[] = {
      {"", ""}, {" --edge extend", " --edge extend"}, {" --edge compliant", " --edge zero"}};
  // The first entry gives neither command an edge option, which also pins their defaults to each
  // other.
  for (const auto& [process_edge, scale_edge] : edges)
    for (const std::string mode :
         {"", " --fit", " --fill", " --fit --pad zero", " --fit --pad extend"}) {
      const auto p = run_tool("process " + dir.file("in.png") + " " + dir.file("p.png") +
                              " --size 100x100" + process_edge + mode);
      const auto s = run_tool("scale " + dir.file("in.png") + " " + dir.file("s.png") +
                              " --size 100x100 --compliant" + scale_edge + mode);
      ASSERT_EQ(p.exit_code, 0) << mode << ": " << p.output;
      ASSERT_EQ(s.exit_code, 0) << mode << ": " << s.output;
      // Decoded pixels are compared, so only the composition has to agree.
      EXPECT_EQ(load(dir.file("p.png")).pixels, load(dir.file("s.png")).pixels)
          << process_edge << mode;
    }
  // The mode applies before the rotation, to the pre-rotation size.
  ASSERT_EQ(run_tool("process " + dir.file("in.png") + " " + dir.file("r.png") +
                     " --size 60x100 --fit --rotate 90")
                .exit_code,
            0);
  // --size of `process` names the turned output. 60x100 after a quarter turn is therefore composed
  // as 100x60, which is what `scale` must be asked for. Composing at 60x100 first would put the
  // bars elsewhere.
  ASSERT_EQ(run_tool("scale " + dir.file("in.png") + " " + dir.file("s.png") +
                     " --size 100x60 --compliant --fit")
                .exit_code,
            0);
  const image turned = load(dir.file("r.png"));
  const image flat = load(dir.file("s.png"));
  ASSERT_EQ(turned.width, 60);
  ASSERT_EQ(turned.height, 100);
  // A clockwise quarter turn: the top left pixel (0, 0) of the turned picture comes from (0, 59),
  // the bottom left of the flat one.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 60; ++x)
      ASSERT_EQ(at(turned, x, y, 0), at(flat, y, 59 - x, 0)) << x << "," << y;
}

TEST(ModeCommands, BatchWritesJpegWithTheChosenChroma) {
  scratch_dir dir;
  // One landscape and one portrait input, so --fill has to cut a different axis in each; both
  // shrink 5x to cover 96x96.
  save(dir.file("a.png"), varied(640, 480));
  save(dir.file("b.png"), varied(480, 640));
  const auto r =
      run_tool("batch --out-dir " + dir.file("out") + " --ext jpg --fill --size 96x96" +
               " --subsampling 420 --quality 80 " + dir.file("a.png") + " " + dir.file("b.png"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : {"out/a.jpg", "out/b.jpg"}) {
    const image out = load(dir.file(name));
    EXPECT_EQ(out.width, 96);
    EXPECT_EQ(out.height, 96);
    // 4:2:0 stores luma at twice the chroma's rate in both directions, hence the factors 2 and 2.
    EXPECT_EQ(luma_sampling(dir.file(name)), std::make_pair(2, 2));
  }
  // Without --subsampling the chroma keeps full resolution, so luma has the factors 1 and 1.
  ASSERT_EQ(run_tool("process " + dir.file("a.png") + " " + dir.file("full.jpg")).exit_code, 0);
  EXPECT_EQ(luma_sampling(dir.file("full.jpg")), std::make_pair(1, 1));
}

TEST(ModeCommands, WhatCannotBeServedSaysWhy) {
  scratch_dir dir;
  save(dir.file("wide.png"), varied(2000, 40));
  save(dir.file("tiny.png"), varied(3, 3));
  write_test_jpeg(dir.file("cmyk.jpg"), 32, 32, {4, JCS_CMYK, false});
  write_test_jpeg(dir.file("good.jpg"), 256, 256, {});
  const std::string good = file_bytes(dir.file("good.jpg"));
  // The first third of a valid file still begins like a JPEG, so the refusal has to come from
  // decoding it, not from failing to recognise it.
  put_file(dir.file("cut.jpg"), good.substr(0, good.size() / 3));
  const std::string io = "process " + dir.file("wide.png") + " " + dir.file("out.png");
  const std::string sc = "scale " + dir.file("wide.png") + " " + dir.file("out.png");
  // Exit code 1 stands for options, 2 for files that cannot be read and 3 for geometry. Fitting
  // 2000x40 into 100x100 would leave 40 / 20 = 2 content rows, fewer than the 4 that a side needs.
  // The zoom case is just past its limit, 2600 / 40 = 65.
  const std::vector<error_case> cases = {
      {io + " --fit --fill", 1, "excludes"},
      {io + " --fit --pad blue", 1, "--pad"},
      {io + " --quality 0", 1, "--quality"},
      {io + " --subsampling 422", 1, "--subsampling"},
      {io + " --size 100x100 --fit", 3, "cannot fit 2000x40 into 100x100"},
      // Each refusal names the limit it passes: the ratio, the side or the option.
      {io + " --size 4x4", 3, "horizontal shrink 2000 -> 4 is 500x, beyond 256x"},
      {io + " --size 2000x3", 3, "each side must be 4 to 65535 pixels"},
      {io + " --size 200000x40", 3, "a side beyond 65535"},
      {"process " + dir.file("tiny.png") + " " + dir.file("out.png"), 3,
       "each side must be 4 to 65535 pixels (the scaler's kernels take 4 samples or more), and 3"},
      {io + " --size 2000x2600", 3, "vertical zoom 40 -> 2600 is 65.0x, beyond 64x"},
      {sc + " --size 100x100 --fit", 3, "cannot scale"},
      {sc + " --size 4x40", 3, "horizontal shrink 2000 -> 4 is 500x, beyond 256x"},
      {sc + " --size 1999x40 --interleave2", 3, "both widths must be even"},
      {sc + " --size 100x100 --fill --scale 1,1 --offset 1,1", 1, "excludes"},
      {"process " + dir.file("cmyk.jpg") + " " + dir.file("out.png"), 2, "CMYK"},
      {"scale " + dir.file("cut.jpg") + " " + dir.file("out.jpg"), 2, "damaged JPEG"},
  };
  expect_failures(dir, cases);
}

}  // namespace
