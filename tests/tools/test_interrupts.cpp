// Ctrl-C and SIGTERM sent to the running tool while it writes: it stops its
// workers, leaves no temporary file, keeps the outputs it finished (and
// their records, so a rerun resumes) and exits 128 + the signal. Temporary
// files of runs killed outright are removed by the next run beside them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "io/image.h"
#include "tool_runner.h"

using namespace lumora_tool_test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().find(".part") != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

// Waits until the tool has a temporary file open in `folder` (it is
// writing), up to 20 s.
bool wait_for_a_temporary(const std::string& folder) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(folder) && !temporaries(folder).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A process id that is gone: a child that has exited and been reaped.
pid_t gone_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(Interrupts, SignalsStopTheToolWithoutLeavingTemporaryFiles) {
  scratch_dir dir;
  std::string inputs;
  for (int k = 0; k < 8; ++k) {
    save(dir.file("in" + std::to_string(k) + ".png"), ramp(96, 64));
    inputs += " " + dir.file("in" + std::to_string(k) + ".png");
  }
  struct signal_case {
    std::string folder;  // where the tool writes
    std::string args;
    int signal_number;
    int exit_code;
    int times = 1;  // sent at once (timeout(1) signals the command and its group)
  } cases[] = {
      {"b_int", "batch" + inputs + " -j 8 --size 1500x1500 --out-dir " + dir.file("b_int"), SIGINT,
       130, 2},
      {"b_term", "batch" + inputs + " -j 2 --size 1500x1500 --out-dir " + dir.file("b_term"),
       SIGTERM, 143},
      {"p_int",
       "process " + dir.file("in0.png") + " " + dir.file("p_int/out.png") + " --size 3000x2000",
       SIGINT, 130},
      {"p_term",
       "process " + dir.file("in0.png") + " " + dir.file("p_term/out.png") + " --size 3000x2000",
       SIGTERM, 143},
  };
  fs::create_directory(dir.file("p_int"));
  fs::create_directory(dir.file("p_term"));
  for (const signal_case& c : cases) {
    const std::string folder = dir.file(c.folder);
    const pid_t pid = start_tool(c.args, dir.file("log"));
    ASSERT_TRUE(wait_for_a_temporary(folder)) << c.args;
    for (int k = 0; k < c.times; ++k) kill(pid, c.signal_number);
    EXPECT_EQ(wait_tool(pid), c.exit_code) << c.args;
    EXPECT_EQ(temporaries(folder), std::vector<std::string>{}) << c.args;
  }
  // What the interrupted batch finished is complete and recorded: a rerun
  // makes only the rest.
  size_t finished = 0;
  for (const auto& e : fs::directory_iterator(dir.file("b_int")))
    if (e.path().extension() == ".png") {
      EXPECT_EQ(load(e.path().string()).width, 1500) << e.path();
      ++finished;
    }
  const auto r =
      run_tool("batch" + inputs + " -j 8 --size 1500x1500 --out-dir " + dir.file("b_int"));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find(std::to_string(8 - finished) + " processed, 0 failed"), std::string::npos)
      << r.output;
}

// OUTPUT.part<pid> of a process that is gone is removed by the next run that
// writes OUTPUT; a live process's, and those of other names, stay.
TEST(Interrupts, TemporariesOfRunsKilledOutrightAreRemovedLater) {
  scratch_dir dir;
  save(dir.file("a.png"), ramp(96, 64));
  fs::create_directory(dir.file("out"));
  const std::string dead = std::to_string(gone_pid());
  const std::string live = std::to_string(getpid());
  for (const std::string name :
       {"a.png.part" + dead, "a.png.part" + live, "z.png.part" + dead, "p.png.part" + dead})
    std::ofstream(dir.file("out/" + name)) << "half a file";
  ASSERT_EQ(run_tool("batch " + dir.file("a.png") + " --out-dir " + dir.file("out")).exit_code, 0);
  ASSERT_EQ(run_tool("process " + dir.file("a.png") + " " + dir.file("out/p.png")).exit_code, 0);
  EXPECT_FALSE(fs::exists(dir.file("out/a.png.part" + dead)));
  EXPECT_FALSE(fs::exists(dir.file("out/p.png.part" + dead)));
  EXPECT_TRUE(fs::exists(dir.file("out/a.png.part" + live)));
  EXPECT_TRUE(fs::exists(dir.file("out/z.png.part" + dead)));
  EXPECT_EQ(load(dir.file("out/a.png")).width, 96);
}

}  // namespace

namespace {

// The finished outputs (.png, no temporaries) in a folder.
size_t finished_outputs(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".png";
  return n;
}

// The count the tool's summary gives for `what` ("12 done before ...").
size_t summary_count(const std::string& output, const std::string& what) {
  std::smatch m;
  return std::regex_search(output, m, std::regex("(\\d+) " + what)) ? std::stoul(m[1]) : 0;
}

}  // namespace

// kill -9 in the middle of a batch: every output finished before the kill
// (but the one or two landing at that instant) keeps its record, so the rerun
// makes only the rest.
TEST(Interrupts, AKilledBatchKeepsTheRecordOfEveryFinishedOutput) {
  scratch_dir dir;
  std::string inputs;
  const int files = 30;
  for (int k = 0; k < files; ++k) {
    const std::string name = dir.file("in" + std::to_string(k) + ".png");
    fs::copy_file(LUMORA_SAMPLE_PHOTO, name);
    inputs += " " + name;
  }
  const std::string out = dir.file("out");
  const std::string args = "batch" + inputs + " --out-dir " + out;
  const pid_t pid = start_tool(args, dir.file("log"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!fs::exists(out) || finished_outputs(out) < 6) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGKILL);
  ASSERT_EQ(wait_tool(pid), 128 + SIGKILL);
  const size_t made = finished_outputs(out);
  ASSERT_GE(made, 6u);
  ASSERT_LT(made, static_cast<size_t>(files)) << "the batch finished before the kill";
  const run_result rerun = run_tool(args);
  ASSERT_EQ(rerun.exit_code, 0) << rerun.output;
  const size_t kept = summary_count(rerun.output, "done before");
  EXPECT_GE(kept + 1, made) << rerun.output;
  EXPECT_EQ(summary_count(rerun.output, "processed"), files - kept) << rerun.output;
}

// A second batch into a folder another is writing is refused, saying so;
// the first goes on undisturbed.
TEST(Interrupts, ASecondBatchIntoTheSameFolderIsRefused) {
  scratch_dir dir;
  save(dir.file("in.png"), ramp(96, 64));
  const std::string args = "batch " + dir.file("in.png") + " --out-dir " + dir.file("out");
  std::string many;
  for (int k = 0; k < 200; ++k) many += " " + dir.file("in.png");
  // The first, stopped while it holds the folder.
  const pid_t first =
      start_tool("batch" + many + " --out-dir " + dir.file("out") + " --ext ppm", dir.file("log"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(dir.file("out/.lumora-manifest")) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(first, SIGSTOP);
  const run_result second = run_tool(args);
  kill(first, SIGCONT);
  EXPECT_EQ(wait_tool(first), 0);
  EXPECT_EQ(second.exit_code, 2) << second.output;
  EXPECT_NE(second.output.find("another lumora batch is writing into this folder"),
            std::string::npos)
      << second.output;
  EXPECT_FALSE(fs::exists(dir.file("out/in.png"))) << "the second run wrote";
  const run_result after = run_tool(args);
  EXPECT_EQ(after.exit_code, 0) << after.output;
}

// On a terminal (through script(1)'s pseudo-terminal): --stack shows the
// bar too, and after Ctrl-C the bar is drawn once more with the final count
// and the summary starts a line of its own.
TEST(Interrupts, OnATerminalTheBarEndsWithTheFinalCountAndTheSummaryOnItsLine) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no script(1) to give the tool a terminal";
  scratch_dir dir;
  const auto on_terminal = [&](const std::string& command) {
    const std::string log = dir.file("tty.log");
    const std::string cmd = "script -qec \"" + command + "\" /dev/null > " + log + " 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), -1);
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  std::string photos;
  for (int k = 0; k < 60; ++k) photos += std::string(" ") + LUMORA_SAMPLE_PHOTO;
  const std::string tool = LUMORA_TOOL_PATH;
  const std::string stack =
      on_terminal(tool + " batch" + photos.substr(0, 3 * (photos.size() / 60)) + " --stack " +
                  dir.file("s.npy") + " --size 8x8");
  EXPECT_NE(stack.find("] 3/3\n" + dir.file("s.npy") + ": 3 frames"), std::string::npos) << stack;

  const std::string stopped = on_terminal("timeout -s INT 0.5 " + tool + " batch" + photos +
                                          " --out-dir " + dir.file("out"));
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(stopped, m, std::regex("\\] (\\d+)/60\n(\\d+) processed, 0 failed")))
      << stopped;
  EXPECT_EQ(m[1], m[2]) << stopped;
  EXPECT_NE(stopped.find("\033[Klumora: stopping"), std::string::npos) << "not over the bar";
}
