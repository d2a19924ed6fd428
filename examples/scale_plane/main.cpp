// Scales a synthetic 1280x720 plane to 1280x720 with a crop of 8 samples and
// 4 rows, using a work buffer sized by the scaler's query.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hscaler/zeb_scaler.h"

namespace {

// 128-byte aligned storage, as the scaler requires for planes and work memory.
struct aligned_block {
  explicit aligned_block(size_t n) : bytes(n + 128) {}
  unsigned char* data() {
    auto p = reinterpret_cast<uintptr_t>(bytes.data());
    return reinterpret_cast<unsigned char*>((p + 127) & ~uintptr_t{127});
  }
  std::vector<unsigned char> bytes;
};

}  // namespace

int main() {
  const int w = 1280;
  const int h = 720;
  aligned_block in(static_cast<size_t>(w) * h);
  aligned_block out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in.data()[y * w + x] = static_cast<unsigned char>(x ^ y);

  const float scales[4] = {1.0f, 1.0f, 8.0f, 4.0f};
  const int need = zebScalerDirect(w, h, nullptr, 0, w, h, nullptr, 0, scales, opts_EXTEND,
                                   nullptr, 0);
  if (need < 0) {
    std::fprintf(stderr, "query failed: %d\n", need);
    return EXIT_FAILURE;
  }
  aligned_block work(static_cast<size_t>(need));
  const int r = zebScalerDirect(w, h, in.data(), w, w, h, out.data(), w, scales, opts_EXTEND,
                                work.data(), static_cast<unsigned int>(need));
  if (r != res_OK || out.data()[0] != in.data()[4 * w + 8]) {
    std::fprintf(stderr, "scaling failed: %d\n", r);
    return EXIT_FAILURE;
  }
  std::printf("scaled %dx%d with %d bytes of work memory\n", w, h, need);
  return EXIT_SUCCESS;
}
