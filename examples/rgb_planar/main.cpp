// Turns one 480x640 planar RGB frame into a 640x480 RGB888 frame rotated by
// 90 degrees, white-balanced and gamma-corrected, on a two-thread pool.

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <lumora/post_proc/rgb_planar/rgb_planar_processor.h>
#include <lumora/status_text.h>
#include <lumora/utils/threading/threadpool.h>

namespace {

// 128-byte aligned storage, as the processor requires for both frame buffers.
struct aligned_block {
  explicit aligned_block(size_t n) : bytes(n + 128) {}
  unsigned char* data() {
    auto p = reinterpret_cast<uintptr_t>(bytes.data());
    return reinterpret_cast<unsigned char*>((p + 127) & ~uintptr_t{127});
  }
  std::vector<unsigned char> bytes;
};

// Signals the host thread when the processor hands a frame back.
struct frame_done {
  std::mutex m;
  std::condition_variable cv;
  void* out = nullptr;

  static int callback(void* ctx, void* out_buf) {
    auto* self = static_cast<frame_done*>(ctx);
    std::lock_guard<std::mutex> lock(self->m);
    self->out = out_buf;
    self->cv.notify_one();
    return 0;
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return out != nullptr; });
  }
};

}  // namespace

int main() {
  using namespace Lumora;

  // Per-channel parameters: a slight red boost, and a 1/2.2 gamma curve.
  const white_balance_params_t wb[3] = {{0, 0, 150, 7}, {0, 0, 128, 7}, {0, 0, 128, 7}};
  gamma_correction_params_t gamma[3];
  for (auto& g : gamma)
    for (int i = 0; i < 256; ++i)
      g.lut[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(i / 255.0, 1 / 2.2)));

  ThreadPool pool(2);
  frame_done done;
  out_buf_done_clbk_info_t clbk_info{OutBufDoneCaller::TERM_CALLER, &done, &frame_done::callback};
  RgbPlanarProcessor proc;
  if (proc.init(&pool, clbk_info, wb, gamma) != 0) return EXIT_FAILURE;
  proc.set_edge(scaler_edge::extend);  // replicate the edges rather than fade them to black

  // Input: three 480x640 planes with the stride and row count the processor
  // asks for (multiples of 128).
  const buffer_requirements_t req = proc.get_in_buffer_requirements();
  const frame_params_t in_params{{480, 640}, 512, 640, LUMORA_FORMAT_RGB8_PLANAR};
  if (in_params.stride % req.stride_alignment ||
      in_params.num_scanlines % req.num_scanlines_alignment)
    return EXIT_FAILURE;
  aligned_block src(size_t{3} * in_params.stride * in_params.num_scanlines);
  for (size_t i = 0; i < src.bytes.size() - 128; ++i)
    src.data()[i] = static_cast<unsigned char>(i % 251);

  // Output: 640x480 packed RGB888, stride in pixels.
  const frame_params_t out_params{{640, 480}, 640, 480, LUMORA_FORMAT_RGB888};
  aligned_block dst(size_t{3} * out_params.stride * out_params.res.height);

  const int r = proc.process(dst.data(), src.data(), in_params, out_params, {90});
  if (r != 0) {
    std::fprintf(stderr, "frame refused: %s\n", processor_status_text(processor_call::process, r));
    return EXIT_FAILURE;
  }
  done.wait();  // the callback also follows a frame the chain could not finish
  if (const int status = proc.frame_status(); status != 0) {
    const frame_stage_t stage = proc.frame_stage();
    std::fprintf(stderr, "frame failed in %s: %s\n", frame_stage_text(stage),
                 frame_status_text(stage, status));
    return EXIT_FAILURE;
  }
  proc.term();
  std::printf("frame done: first pixel R=%d G=%d B=%d\n", dst.data()[0], dst.data()[1],
              dst.data()[2]);
  return done.out == dst.data() ? EXIT_SUCCESS : EXIT_FAILURE;
}
