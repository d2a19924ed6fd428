// The tool's image decoding (PNG, JPEG and binary PGM/PPM) on fuzzed files.
// Checked: a file is either refused with a reason or gives an image whose
// size, channel count and pixel count agree and lie within the tool's
// limits; an accepted image survives the split into planes and back.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "image.h"
#include "image_file.h"

using namespace lumora_fuzz;
using namespace lumora_tool;

namespace {

// One file per process, rewritten for every input (the decoders read
// files), removed when the process ends.
const std::string& scratch_path() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/lumora_fuzz_image_" + std::to_string(getpid());
  }();
  // Registered after path is complete, so it runs before path is destroyed.
  static const bool remove_at_exit = std::atexit([] { std::remove(path.c_str()); }) == 0;
  (void)remove_at_exit;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratch_path();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  image img;
  const read_result r = read_image(path, img);
  if (!r.ok) {
    FUZZ_CHECK(!r.error.empty());
    return 0;
  }
  FUZZ_CHECK(r.error.empty());
  FUZZ_CHECK(img.channels == 1 || img.channels == 3);
  FUZZ_CHECK(img.width >= 1 && img.width <= MAX_IMAGE_SIDE);
  FUZZ_CHECK(img.height >= 1 && img.height <= MAX_IMAGE_SIDE);
  FUZZ_CHECK(img.pixels.size() == static_cast<size_t>(img.width) * img.height * img.channels);
  if (img.pixels.size() <= (1u << 22)) {
    const image back = plane_set::from_image(img).to_image();
    FUZZ_CHECK(back.width == img.width && back.height == img.height && back.pixels == img.pixels);
  }
  return 0;
}
