#pragma once

// Runs the lumora program in a scratch folder and captures what it printed.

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

#include "io/io_test_support.h"

namespace lumora_tool_test {

using namespace lumora_io_test;

struct run_result {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// cwd: the folder it runs in, when not this one.
inline run_result run_tool(const std::string& args, const std::string& cwd = "") {
  const std::string cmd = (cwd.empty() ? "" : "cd '" + cwd + "' && ") +
                          std::string(LUMORA_TOOL_PATH) + " " + args + " 2>&1";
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

}  // namespace lumora_tool_test
