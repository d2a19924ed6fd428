// What a new user types: absurd sizes, numbers that do not fit, values the
// library would take modulo something, folders for files. Each gets a clear
// error with a stable exit code, before any large allocation, and leaves
// nothing behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/image.h"
#include "tool_runner.h"

using namespace lumora_tool_test;

namespace {

TEST(UserInputs, EveryBadValueIsRefusedWithItsReason) {
  scratch_dir dir;
  save(dir.file("in.png"), ramp(96, 64));
  std::filesystem::create_directory(dir.file("sub.png"));
  std::ofstream(dir.file("cap.nv12"), std::ios::binary) << std::string(640 * 480 * 3 / 2, '\x80');
  const std::string in = dir.file("in.png");
  const std::string pr = "process " + in + " " + dir.file("out.png");
  const std::string sc = "scale " + in + " " + dir.file("out.png");
  const std::string ba = "batch " + in + " --out-dir " + dir.file("out");
  const std::string de = "demo " + in + " --out-dir " + dir.file("out");
  const std::string nv = dir.file("cap.nv12") + " --in-format nv12 --in-size 640x480";
  const std::vector<error_case> cases = {
      // Sizes beyond the scaler's sides, however many digits: never wrapped.
      {pr + " --size 100000x100000", 3, "--size 100000x100000: a side beyond 65535"},
      {pr + " --size 4294967520x224", 3, "4294967520x224: a side beyond 65535"},
      {pr + " --size 99999999999999999999999x1", 3, "a side beyond 65535"},
      {sc + " --size 99999999999x1", 3, "--size 99999999999x1: a side beyond 65535"},
      {sc + " --size 4294967520x224", 3, "a side beyond 65535"},
      {ba + " --size 4294967520x224", 3, "a side beyond 65535"},
      {de + " --size 100000x100000", 3, "a side beyond 65535"},
      {"process " + nv + " " + dir.file("o.png") + " --size 100000x100000", 3, "beyond 65535"},
      {"process " + nv + " " + dir.file("o.png") + " --size 30000x30000", 3, "1 GiB"},
      {pr + " --size 40000x40000", 3, "1 GiB"},
      {pr + " --size 60000x100", 3, "cannot turn 96x64 into 60000x100"},
      {de + " --size 60000x100", 3, "cannot turn"},
      {pr + " --in-format nv12 --in-size 99999999999x480", 1, "1 to 65535 pixels per side"},
      {pr + " --size 0x10", 1, "WIDTHxHEIGHT"},
      {pr + " --size -5x10", 1, "WIDTHxHEIGHT"},
      {pr + " --size +5x10", 1, "WIDTHxHEIGHT"},
      {pr + " --size ' 5x10'", 1, "WIDTHxHEIGHT"},
      {pr + " --size 5x10x", 1, "WIDTHxHEIGHT"},
      // White balance shifts, rotations and gamma: the values the tool documents.
      {pr + " --wb-r 0,0,128,8", 1, "shift 0 to 7"},
      {pr + " --wb-b 0,0,128,-1", 1, "shift 0 to 7"},
      {ba + " --wb-g 0,0,128,255", 1, "shift 0 to 7"},
      {pr + " --rotate -90", 1, "--rotate must be 0, 90, 180 or 270"},
      {pr + " --rotate 45", 1, "got 45"},
      {ba + " --rotate 450", 1, "--rotate must be 0, 90, 180 or 270"},
      {pr + " --rotate 4294967386", 1, "--rotate"},
      {pr + " --gamma 0", 1, "--gamma must be a finite number above 0"},
      {pr + " --gamma -1", 1, "--gamma must be"},
      {pr + " --gamma nan", 1, "--gamma must be"},
      {pr + " --gamma inf", 1, "--gamma must be"},
      {de + " --gamma 0", 1, "--gamma must be"},
      // Offsets only with scales, finite and within the sides; scales finite.
      {sc + " --offset 5,5", 1, "--offset requires --scale"},
      {sc + " --scale 0,1 --offset 3,0", 1, "--offset OX needs a scale on that axis"},
      {sc + " --scale 1,1 --offset nan,0", 1, "--offset must be finite"},
      {sc + " --scale 1,1 --offset 0,1e30", 1, "-65535 to 65535"},
      {sc + " --scale inf,1", 1, "--scale must be finite"},
      {sc + " --scale 1,1 --offset 2,2 --center", 1, "excludes"},
      // Raw bytes never go into a file named as an image.
      {"scale " + nv + " " + dir.file("o.png"), 1, "not an image"},
      {"scale " + nv + " " + dir.file("o.jpg"), 1, "not an image"},
      {pr + " --format planar --raw", 1, "--raw writes the planes as raw bytes"},
      // Folders where files belong.
      {"process " + dir.file("") + " " + dir.file("o.png"), 2, "is a folder, not a file"},
      {pr + " --lut " + dir.file(""), 2, "is a folder, not a file"},
      {"process " + in + " " + dir.file("sub.png"), 2, "Is a directory"},
      {"scale " + in + " " + dir.file("sub.png"), 2, "Is a directory"},
      {"process " + dir.file("") + " " + dir.file("o.png") + " --in-format nv12 --in-size 64x48", 2,
       "is a folder"},
  };
  expect_failures(dir, cases);
}

// A refused geometry costs nothing: it is checked before the output (0.97
// GB for 18000x18000) or the processor's buffers are allocated.
TEST(UserInputs, HugeGeometriesAreRefusedBeforeAnyAllocation) {
  scratch_dir dir;
  save(dir.file("in.png"), ramp(96, 64));
  for (const char* size : {"60000x60000", "18000x18000", "18000x18000 --fit"}) {
    long peak_kib = 0;
    const pid_t pid =
        start_tool("process " + dir.file("in.png") + " " + dir.file("out.png") + " --size " + size,
                   dir.file("log"));
    EXPECT_EQ(wait_tool(pid, &peak_kib), 3) << size;
    EXPECT_FOOTPRINT_BELOW(peak_kib, 64 * 1024) << size;
  }
  SKIP_IF_FOOTPRINT_UNMEASURED();
}

}  // namespace

namespace {

// "-" reads standard input: an image or a raw frame piped in gives the bytes
// of the same file named; an empty input is refused as a file error.
TEST(UserInputs, StandardInputIsTheInputNamedDash) {
  scratch_dir dir;
  save(dir.file("in.png"), ramp(96, 64));
  const struct {
    std::string args;  // {} stands for the input
  } cases[] = {{"process {} OUT --size 32x48 --rotate 90"}, {"scale {} OUT --size 40x30"}};
  for (const auto& c : cases) {
    const auto with = [&](const std::string& in, const std::string& out) {
      std::string a = c.args;
      a.replace(a.find("{}"), 2, in);
      a.replace(a.find("OUT"), 3, out);
      return a;
    };
    ASSERT_EQ(run_tool(with(dir.file("in.png"), dir.file("named.png"))).exit_code, 0) << c.args;
    const run_result piped =
        run_tool(with("-", dir.file("piped.png")) + " < " + dir.file("in.png"));
    ASSERT_EQ(piped.exit_code, 0) << piped.output;
    EXPECT_EQ(load(dir.file("piped.png")).pixels, load(dir.file("named.png")).pixels) << c.args;
  }
  std::ofstream(dir.file("frame.nv12"), std::ios::binary) << std::string(16 * 8 * 3 / 2, '\x50');
  const run_result raw = run_tool("process - " + dir.file("raw.png") +
                                  " --in-format nv12 --in-size 16x8 < " + dir.file("frame.nv12"));
  EXPECT_EQ(raw.exit_code, 0) << raw.output;
  const run_result empty = run_tool("process - " + dir.file("x.png") + " < /dev/null");
  EXPECT_EQ(empty.exit_code, 2) << empty.output;
  EXPECT_NE(empty.output.find("lumora: -: "), std::string::npos) << empty.output;
}

}  // namespace
