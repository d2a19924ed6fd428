// Scales a synthetic 1280x720 plane to 1280x720 with a crop of 8 samples and
// 4 rows, using a work buffer sized by the scaler's query; then letterboxes
// it into a 224x224 network input.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <lumora/hscaler/zeb_scaler.h>
#include <lumora/post_proc/scale_plane_mode.h>
#include <lumora/status_text.h>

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
  const int need =
      zebScalerDirect(w, h, nullptr, 0, w, h, nullptr, 0, scales, opts_EXTEND, nullptr, 0);
  if (need < 0) {
    std::fprintf(stderr, "query failed: %s\n", Lumora::scaler_status_text(need));
    return EXIT_FAILURE;
  }
  aligned_block work(static_cast<size_t>(need));
  const int r = zebScalerDirect(w, h, in.data(), w, w, h, out.data(), w, scales, opts_EXTEND,
                                work.data(), static_cast<unsigned int>(need));
  if (r != res_OK || out.data()[0] != in.data()[4 * w + 8]) {
    std::fprintf(stderr, "scaling failed: %s\n", Lumora::scaler_status_text(r));
    return EXIT_FAILURE;
  }
  std::printf("scaled %dx%d with %d bytes of work memory\n", w, h, need);

  // 1280x720 fits 224x224 as 224x126 at row 49, gray bars above and below.
  using Lumora::pad_mode;
  using Lumora::scale_mode;
  const int fit_need =
      Lumora::scale_plane_mode(w, h, nullptr, 0, 224, 224, nullptr, 0, scale_mode::fit,
                               pad_mode::gray, opts_COMPLIANT, nullptr, 0);
  aligned_block fit_work(static_cast<size_t>(fit_need > 0 ? fit_need : 0));
  aligned_block net(static_cast<size_t>(256) * 224);
  const int f = Lumora::scale_plane_mode(w, h, out.data(), w, 224, 224, net.data(), 256,
                                         scale_mode::fit, pad_mode::gray, opts_COMPLIANT,
                                         fit_work.data(), static_cast<unsigned int>(fit_need));
  if (fit_need < 0 || f != res_OK || net.data()[0] != 0x80 || net.data()[223 * 256] != 0x80) {
    std::fprintf(stderr, "letterbox failed: %d\n", f < 0 ? f : fit_need);
    return EXIT_FAILURE;
  }
  std::printf("letterboxed into 224x224 with %d bytes of work memory\n", fit_need);
  return EXIT_SUCCESS;
}
