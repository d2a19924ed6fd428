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

std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The tool with its standard output into `out` and its standard error in
// the result; `shell` wraps the command line (e.g. a terminal's).
run_result run_to(const std::string& args, const std::string& out,
                  const std::string& shell = "{}") {
  std::string cmd = shell;
  cmd.replace(cmd.find("{}"), 2, std::string(LUMORA_TOOL_PATH) + " " + args);
  cmd += " 2>&1 >" + out;
  run_result r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  for (size_t n = 0; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int status = p ? pclose(p) : -1;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// "-" as the output writes to standard output the bytes the same command
// writes into a named file (the summary goes to standard error), in the
// format --out-format names.
TEST(UserInputs, StandardOutputIsTheOutputNamedDash) {
  scratch_dir dir;
  save(dir.file("in.png"), ramp(96, 64));
  std::ofstream(dir.file("frame.nv12"), std::ios::binary) << std::string(16 * 8 * 3 / 2, '\x50');
  const struct {
    std::string args;  // {} stands for the output
    std::string named;
    std::string format;  // empty: raw bytes
  } cases[] = {
      {"process IN {} --size 32x48 --rotate 90", "o.png", "png"},
      {"process IN {} --size 32x48 --quality 70", "o.jpg", "jpg"},
      {"process IN {} --size 33x17", "o.ppm", "ppm"},
      {"process IN {} --size 24x24 --dtype f16 --mean 0.5 --std 0.25", "o.npy", "npy"},
      {"process IN {} --size 20x12 --format planar --raw", "o.raw", ""},
      {"scale IN {} --size 40x30 --filter cubic", "s.ppm", "ppm"},
      {"scale FRAME {} --in-format nv12 --in-size 16x8 --size 10x7", "s.nv12", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto with = [&](const std::string& out) {
      std::string a = c.args;
      a.replace(a.find("{}"), 2, out);
      const size_t in = a.find("IN ");
      if (in != std::string::npos) a.replace(in, 2, dir.file("in.png"));
      const size_t frame = a.find("FRAME");
      if (frame != std::string::npos) a.replace(frame, 5, dir.file("frame.nv12"));
      return a;
    };
    ASSERT_EQ(run_tool(with(dir.file(c.named))).exit_code, 0);
    const std::string to_stdout = with("-") + (c.format.empty() ? "" : " --out-format " + c.format);
    const run_result r = run_to(to_stdout, dir.file("piped"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(file_text(dir.file("piped")), file_text(dir.file(c.named)));
    EXPECT_EQ(r.output.rfind("-: ", 0), 0u) << "the summary, on standard error: " << r.output;
  }
}

TEST(UserInputs, StandardOutputIsRefusedWithoutAFormatOnATerminalOrOverTheInput) {
  scratch_dir dir;
  save(dir.file("in.png"), ramp(96, 64));
  const std::string in = dir.file("in.png");
  const struct {
    std::string args;
    int exit_code;
    std::string says;
    std::string shell = "{}";
  } cases[] = {
      {in + " -", 1, "-: standard output has no extension to name the format: add --out-format"},
      {in + " " + dir.file("o.png") + " --out-format png", 1,
       "--out-format names the format of - (standard output)"},
      {in + " - --out-format png --format planar --raw", 1,
       "--out-format names an image or tensor format; this output is raw bytes"},
      {in + " - --out-format gif", 1, "--out-format: gif not in"},
      // A failure sends nothing, not half a file.
      {dir.file("missing.png") + " - --out-format png", 2, "missing.png"},
      {in + " - --out-format png --size 2x2", 3, "2x2"},
      // script gives the tool a terminal for its output (and its messages).
      {in + " - --out-format png", 2, "-: standard output is a terminal",
       "script -qec '{}' /dev/null"},
  };
  for (const auto& c : cases) {
    const run_result r = run_to("process " + c.args, dir.file("piped"), c.shell);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.output;
    // On the terminal the messages are what script copies out.
    const std::string sent = file_text(dir.file("piped"));
    const std::string said = c.shell == "{}" ? r.output : sent;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.args << ": " << said;
    EXPECT_EQ(sent.find("PNG"), std::string::npos) << c.args;
    if (c.shell == "{}") {
      EXPECT_EQ(sent, "") << c.args;
    }
    EXPECT_EQ(dir.entry_count(), 2u) << c.args << " left a file behind";
  }
  // Standard output appended to the input would replace it.
  const run_result over = run_to("process " + in + " - --out-format png", ">" + in);
  EXPECT_EQ(over.exit_code, 1) << over.output;
  EXPECT_NE(over.output.find("standard output is the input " + in), std::string::npos)
      << over.output;
  EXPECT_EQ(load(in).pixels, ramp(96, 64).pixels);
}

}  // namespace
