#pragma once

// Runs the lumora program in a scratch folder and captures what it printed;
// image files written and read back for the checks.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace lumora_tool_test
