#pragma once

// Runs the lumora program in a scratch folder and captures what it printed;
// image files written and read back for the checks.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image.h"
#include "image_file.h"

namespace lumora_tool_test {

struct run_result {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

inline run_result run_tool(const std::string& args) {
  const std::string cmd = std::string(LUMORA_TOOL_PATH) + " " + args + " 2>&1";
  run_result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The tool started in the background with its output in `log`; through
// `exec`, so the pid is the tool's own and signals reach it.
inline pid_t start_tool(const std::string& args, const std::string& log) {
  const std::string cmd =
      std::string("exec ") + LUMORA_TOOL_PATH + " " + args + " >" + log + " 2>&1";
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for a started tool: its exit code, or 128 + the signal that ended
// it; with `peak_kib` its own peak resident memory.
inline int wait_tool(pid_t pid, long* peak_kib = nullptr) {
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return -1;
  if (peak_kib) *peak_kib = u.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A fresh empty folder, removed with its content at the end of the test.
class scratch_dir {
 public:
  scratch_dir() {
    char tmpl[] = "/tmp/lumora_tool_test_XXXXXX";
    m_path = mkdtemp(tmpl);
  }
  ~scratch_dir() { std::filesystem::remove_all(m_path); }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  // Names of the entries in the folder, for "nothing left behind" checks.
  size_t entry_count() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_path)) {
      (void)e;
      ++n;
    }
    return n;
  }

 private:
  std::string m_path;
};

// A command line that must fail with the given exit code, saying `says`.
struct error_case {
  std::string args;
  int exit_code;
  std::string says;
};

// Runs each case; none may leave a file behind in `dir`.
inline void expect_failures(const scratch_dir& dir, const std::vector<error_case>& cases) {
  const size_t entries = dir.entry_count();
  for (const error_case& c : cases) {
    const run_result r = run_tool(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
    EXPECT_EQ(dir.entry_count(), entries) << c.args << " left a file behind";
  }
}

inline void save(const std::string& path, const lumora_tool::image& img) {
  std::string error;
  ASSERT_TRUE(lumora_tool::write_image(path, img, error)) << error;
}

inline lumora_tool::image load(const std::string& path) {
  lumora_tool::image img;
  const lumora_tool::read_result r = lumora_tool::read_image(path, img);
  EXPECT_TRUE(r.ok) << path << ": " << r.error;
  return img;
}

// An RGB test image whose samples run through every value.
inline lumora_tool::image ramp(int w, int h) {
  lumora_tool::image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  for (int i = 0; i < w * h * 3; ++i) img.pixels.push_back(static_cast<uint8_t>(i * 7 / 3));
  return img;
}

// Sample c of pixel (x, y).
inline uint8_t at(const lumora_tool::image& img, int x, int y, int c) {
  return img.pixels[(static_cast<size_t>(y) * img.width + x) * img.channels + c];
}

// The process's peak resident memory so far, for "costs only what it holds"
// checks.
inline long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Peak RSS is the program's own footprint only in a build without a
// sanitizer: AddressSanitizer adds its runtime and the shadow of every block
// the heap hands out and takes back (a gigabyte allocated but never touched
// costs 120 MiB of shadow when it is freed). There the footprint checks are
// left out and the test reports itself skipped once its other checks ran.
inline bool rss_is_footprint() { return !LUMORA_TESTS_SANITIZED; }

}  // namespace lumora_tool_test

#define EXPECT_FOOTPRINT_BELOW(kib, limit_kib) \
  if (lumora_tool_test::rss_is_footprint()) EXPECT_LT(kib, limit_kib)

#define SKIP_IF_FOOTPRINT_UNMEASURED()      \
  if (!lumora_tool_test::rss_is_footprint()) \
  GTEST_SKIP() << "peak RSS counts the sanitizer's shadow memory; the plain build checks it"
