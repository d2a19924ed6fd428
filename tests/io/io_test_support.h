#pragma once

// Scratch folders, and image files written and read back for the checks.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "io/image.h"
#include "io/image_file.h"

namespace lumora_io_test {

// A fresh empty folder, removed with its content at the end of the test.
class scratch_dir {
 public:
  scratch_dir() {
    char tmpl[] = "/tmp/lumora_test_XXXXXX";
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

inline void save(const std::string& path, const Lumora::io::image& img) {
  std::string error;
  ASSERT_TRUE(Lumora::io::write_image(path, img, error)) << error;
}

inline Lumora::io::image load(const std::string& path) {
  Lumora::io::image img;
  const Lumora::io::read_result r = Lumora::io::read_image(path, img);
  EXPECT_TRUE(r.ok) << path << ": " << r.error;
  return img;
}

// An RGB test image whose samples run through every value.
inline Lumora::io::image ramp(int w, int h) {
  Lumora::io::image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  for (int i = 0; i < w * h * 3; ++i) img.pixels.push_back(static_cast<uint8_t>(i * 7 / 3));
  return img;
}

// Sample c of pixel (x, y).
inline uint8_t at(const Lumora::io::image& img, int x, int y, int c) {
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

}  // namespace lumora_io_test

#define EXPECT_FOOTPRINT_BELOW(kib, limit_kib) \
  if (!lumora_io_test::rss_is_footprint()) {   \
  } else                                       \
    EXPECT_LT(kib, limit_kib)

#define SKIP_IF_FOOTPRINT_UNMEASURED()     \
  if (!lumora_io_test::rss_is_footprint()) \
  GTEST_SKIP() << "peak RSS counts the sanitizer's shadow memory; the plain build checks it"
