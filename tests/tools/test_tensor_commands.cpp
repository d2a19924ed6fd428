// `process ... OUT.npy` and `batch --stack`: what a bad tensor option or a
// failing input costs (a clear error, the documented exit code, no file),
// and the file a good run writes. The values are checked against the
// Python package in python/tests/test_tensor.py.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "io/image.h"
#include "io/npy_file.h"
#include "tool_runner.h"

using namespace lumora_tool_test;

namespace {

// Three equal channels of one value. Resizing a flat picture leaves it flat, so tests can predict
// every output sample without knowing the filter.
Lumora::io::image grey(int w, int h, uint8_t v) {
  Lumora::io::image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.assign(static_cast<size_t>(w) * h * 3, v);
  return img;
}

// Reads in binary so that tensor bytes arrive unchanged. A file that cannot be opened gives an
// empty string, not an error, so callers check the tool's exit code or compare with known content.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(TensorCommands, BadTensorOptionsAreRefusedAndWriteNothing) {
  scratch_dir dir;
  save(dir.file("a.png"), grey(40, 30, 51));
  // Half as wide as a.png: without --size the two have no common shape, which the "give --size"
  // case needs.
  save(dir.file("b.png"), grey(20, 30, 51));
  const std::string a = dir.file("a.png");
  const std::string b = dir.file("b.png");
  const std::string out = " " + dir.file("out.npy");
  // Codes are 1 for options that are wrong or do not go together, 2 for files that cannot be read,
  // created or stacked, and 3 for a tensor that is too big. 12000 * 12000 * 3 floats of 4 bytes
  // are 1,728,000,000 bytes, above the 1,073,741,824 of 1 GiB. Zero point 200 is refused because
  // i8 ends at 127. In the last case the missing input stands between two good ones, and a single
  // failure is enough to refuse the stack.
  expect_failures(
      dir,
      {
          {"process " + a + out + " --dtype f32 --std 0", 1,
           "--std: every std must be a positive finite number"},
          {"process " + a + out + " --dtype f32 --std 1,2", 1, "--std takes one value or three"},
          {"process " + a + out + " --dtype f32 --mean nan", 1, "--mean: "},
          {"process " + a + out + " --dtype i8 --qscale 0", 1, "--qscale: "},
          {"process " + a + out + " --dtype i8 --qscale 1 --zero-point 200", 1, "--zero-point: "},
          {"process " + a + out + " --dtype f32 --qscale 1", 1, "apply to --dtype i8 and u8"},
          {"process " + a + out + " --mean 0.5", 1, "give --qscale to quantize"},
          // Quantizing without a scale would leave a tensor of a few levels.
          {"process " + a + out + " --dtype i8", 1, "give --qscale"},
          {"process " + a + out + " --dtype u8 --zero-point 3", 1, "give --qscale"},
          {"process " + a + out + " --format planar", 1, "--format lays out image outputs"},
          {"process " + a + out + " --dtype f64", 1, "f64 not in"},
          {"process " + a + " " + dir.file("out.png") + " --dtype f32", 1, "apply to .npy outputs"},
          {"process " + a + out + " --size 12000x12000 --dtype f32", 3, "more than 1 GiB"},
          // Refused before the input is opened, as batch does.
          {"process " + dir.file("missing.png") + out + " --size 12000x12000 --dtype f32", 3,
           "more than 1 GiB"},
          {"batch " + a + " --stack" + out + " --format planar", 1, "--format lays out"},
          {"process " + a + " " + dir.file("no/such/dir.npy") + " --dtype f32", 2, "cannot create"},
          {"batch " + a + " --stack " + dir.file("s.png"), 1, "writes a .npy file"},
          {"batch " + a + " --stack" + out + " --out-dir " + dir.file("d"), 1, "excludes"},
          {"batch " + a + " " + b + " --stack" + out, 2, "give --size"},
          {"batch " + a + " " + dir.file("missing.png") + " " + b + " --stack" + out +
               " --size 8x8",
           2, "1 of 3 inputs failed"},
      });
}

TEST(TensorCommands, AStackNamesEachFailedInputAndAppearsOnlyWhole) {
  scratch_dir dir;
  save(dir.file("a.png"), grey(40, 30, 51));
  std::ofstream(dir.file("bad.png")) << "not an image";
  // Two different failures, a file that does not decode and one that does not exist, sit between
  // good inputs. Both must be named, so the run may not stop at the first one.
  const std::string inputs = dir.file("a.png") + " " + dir.file("bad.png") + " " +
                             dir.file("gone.png") + " " + dir.file("a.png");
  const run_result failed = run_tool("batch " + inputs + " --stack " + dir.file("s.npy") + " -j 2");
  EXPECT_EQ(failed.exit_code, 2) << failed.output;
  for (const char* name : {"bad.png", "gone.png"})
    EXPECT_NE(failed.output.find(dir.file(name)), std::string::npos) << failed.output;
  // The entries are a.png and bad.png; gone.png was never made. A third would be s.npy or a
  // temporary file left by the failed stack.
  EXPECT_EQ(dir.entry_count(), 2u) << "nothing beside the two inputs";

  const std::string good = dir.file("a.png") + " " + dir.file("a.png");
  const run_result ok = run_tool("batch " + good + " --stack " + dir.file("s.npy") +
                                 " --dtype u8 --layout hwc --size 8x4");
  ASSERT_EQ(ok.exit_code, 0) << ok.output;
  // The size is given as width x height, 8x4, but the shape is count, height, width, channels: {2,
  // 4, 8, 3}, or 192 bytes. As u8 without a scale the grey value 51 is stored unchanged, so the
  // whole file can be written down here.
  EXPECT_EQ(slurp(dir.file("s.npy")),
            Lumora::io::npy_header(Lumora::io::npy_u8, {2, 4, 8, 3}) + std::string(192, 51));
}

// Ctrl-C in the middle of a long stack: the tool stops as interrupted and
// its partial file goes with it.
TEST(TensorCommands, AnInterruptedStackLeavesNoFile) {
  scratch_dir dir;
  std::string inputs;
  // The same photograph 100 times is meant as enough work to outlast the 0.4 seconds below.
  for (int i = 0; i < 100; ++i) inputs += std::string(" ") + LUMORA_SAMPLE_PHOTO;
  const std::string cmd = "timeout -s INT 0.4 " + std::string(LUMORA_TOOL_PATH) + " batch" +
                          inputs + " --stack " + dir.file("s.npy") +
                          " --size 224x224 --dtype f32 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // timeout exits with 124 when it had to send the signal, and otherwise passes on the tool's own
  // code. So 124 shows that the stack was really cut short, and another value means that this run
  // proved nothing about interruption.
  EXPECT_EQ(WEXITSTATUS(status), 124)
      << "the stack finished before the interrupt: give it more work";
  // The photograph lies outside the scratch directory, so an entry here could come from nothing
  // but the unfinished stack.
  EXPECT_EQ(dir.entry_count(), 0u);
}

namespace {

// batch --ext npy: one tensor per input, the bytes process writes for it;
// a rerun with other tensor options makes them again.
TEST(TensorCommands, BatchWritesOneTensorPerInput) {
  scratch_dir dir;
  save(dir.file("a.png"), grey(40, 30, 51));
  save(dir.file("b.png"), grey(20, 30, 200));
  const std::string inputs = dir.file("a.png") + " " + dir.file("b.png");
  // Shared by the batch and process runs so that their tensors are comparable. The two inputs
  // differ in size, and --size brings both to 16x8.
  const std::string tensor = " --size 16x8 --dtype f32 --mean 0.5 --std 0.25 --layout hwc";
  const run_result r =
      run_tool("batch " + inputs + " --out-dir " + dir.file("out") + " --ext npy" + tensor);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : {"a", "b"}) {
    // Written beside the out directory, not in it, so the single run cannot overwrite the batch
    // file it is compared with.
    const std::string single = dir.file(std::string(name) + "_single.npy");
    ASSERT_EQ(run_tool("process " + dir.file(std::string(name) + ".png") + " " + single + tensor)
                  .exit_code,
              0);
    // Compares whole files, so the header with its type and shape must match as well as the
    // values.
    EXPECT_EQ(slurp(dir.file("out/" + std::string(name) + ".npy")), slurp(single)) << name;
  }
  // Same inputs, options and directory: both outputs must be recognised as done and skipped.
  const run_result again =
      run_tool("batch " + inputs + " --out-dir " + dir.file("out") + " --ext npy" + tensor);
  EXPECT_NE(again.output.find("0 processed, 0 failed, 2 done before"), std::string::npos)
      << again.output;
  // The output names are the same but the type is now f16 and mean, std and layout are gone.
  // Existing files must not count as done, or the directory would keep tensors made with the old
  // options.
  const run_result other = run_tool("batch " + inputs + " --out-dir " + dir.file("out") +
                                    " --ext npy --size 16x8 --dtype f16");
  EXPECT_NE(other.output.find("2 processed, 0 failed"), std::string::npos) << other.output;
}

}  // namespace
