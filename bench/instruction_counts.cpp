// Instructions per output sample of each case: a measure of the kernels'
// work that, unlike a time, does not move with the machine's load, so a
// regression shows as a changed count.
//
//   instruction_counts                 every case, counted by the processor's
//                                      counters (perf events); exits 2 where
//                                      the machine exposes none
//   instruction_counts --list          the cases' names and output samples
//   instruction_counts --set-name      the kernel set the library runs
//   instruction_counts --case NAME [--calls N]
//                                      runs one case N times (default 1)
//                                      inside measured_calls(), for a counter
//                                      outside the process (bench/count_instructions.py
//                                      runs it under valgrind's callgrind)
//
// The kernel set is the automatic choice unless LUMORA_KERNEL_SET names one.

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "lumora_kernels.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "post_proc/scale_plane_mode.h"
#include "post_proc/tensor.h"
#include "utils/threading/threadpool.h"

namespace {

// A 128-aligned plane of photographic-looking bytes (no long runs).
struct plane {
  plane(int w, int h) : pitch((w + 127) & ~127), bytes(static_cast<size_t>(pitch) * h) {
    data = static_cast<uint8_t*>(std::aligned_alloc(128, bytes == 0 ? 128 : bytes));
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  }
  ~plane() { std::free(data); }
  plane(const plane&) = delete;
  plane& operator=(const plane&) = delete;
  int pitch;
  size_t bytes;
  uint8_t* data;
};

using call_fn = std::function<void()>;

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "instruction_counts: %s failed\n", what);
    std::exit(1);
  }
}

// One plane scaled by zebScalerStaged, as bench_compare's cases run it.
call_fn scale(int in_w, int in_h, int out_w, int out_h, int options) {
  auto in = std::make_shared<plane>(in_w, in_h);
  auto out = std::make_shared<plane>(out_w, out_h);
  const int need = zebScalerStaged(in_w, in_h, nullptr, in->pitch, out_w, out_h, nullptr,
                                   out->pitch, nullptr, options, nullptr, 0);
  must(need >= 0, "the scaler's query");
  auto work = std::make_shared<plane>(need, 1);
  return [=] {
    must(zebScalerStaged(in_w, in_h, in->data, in->pitch, out_w, out_h, out->data, out->pitch,
                         nullptr, options, work->data, static_cast<unsigned>(need)) == res_OK,
         "zebScalerStaged");
  };
}

// A network input from a large frame by scale_plane_mode, as the tool runs it.
call_fn network_input(int in_w, int in_h, int out, Lumora::scale_mode mode) {
  auto in = std::make_shared<plane>(in_w, in_h);
  auto o = std::make_shared<plane>(out, out);
  const auto run = [=](void* work, unsigned len) {
    return Lumora::scale_plane_mode(in_w, in_h, work ? in->data : nullptr, in->pitch, out, out,
                                    o->data, o->pitch, mode, Lumora::pad_mode::gray, opts_COMPLIANT,
                                    work, len);
  };
  const int need = run(nullptr, 0);
  must(need >= 0, "scale_plane_mode's query");
  auto work = std::make_shared<plane>(need, 1);
  return [=] { must(run(work->data, static_cast<unsigned>(need)) == res_OK, "scale_plane_mode"); };
}

// Three side x side planes to a normalized float32 tensor.
call_fn tensor(int side, Lumora::tensor_layout layout) {
  auto in = std::make_shared<plane>(side, 3 * side);
  Lumora::tensor_params_t p;
  p.dtype = Lumora::tensor_dtype::f32;
  p.layout = layout;
  const float mean[3] = {0.485f, 0.456f, 0.406f}, std[3] = {0.229f, 0.224f, 0.225f};
  for (int c = 0; c < 3; ++c) {
    p.mean[c] = mean[c];
    p.std[c] = std[c];
  }
  auto out = std::make_shared<plane>(Lumora::tensor_geometry(p, side, side).bytes, 1);
  return [=] {
    const size_t plane_bytes = static_cast<size_t>(in->pitch) * side;
    const uint8_t* planes[3] = {in->data, in->data + plane_bytes, in->data + 2 * plane_bytes};
    must(Lumora::planes_to_tensor(planes, in->pitch, side, side, p, out->data) == 0,
         "planes_to_tensor");
  };
}

// One frame through a processor whose chain is split into `bands` bands, all
// on the calling thread (a counter outside the process follows one thread):
// an RGB888 or planar frame scaled, then written as three planes. Each call
// is a frame of the geometry the processor saw last.
call_fn processor_frame(bool packed_in, int in_w, int in_h, int out_w, int out_h, int bands) {
  struct chain {
    ThreadPool pool{ThreadPool::caller_thread};
    ThreadPool band_pool{ThreadPool::caller_thread};
    Lumora::out_buf_done_clbk_info_t done{Lumora::OutBufDoneCaller::TERM_CALLER, nullptr,
                                          [](void*, void*) { return 0; }};
    Lumora::white_balance_params_t wb[3];
    Lumora::gamma_correction_params_t gamma[3];
    Lumora::RgbPlanarProcessor proc;
  };
  auto c = std::make_shared<chain>();
  // A white balance and curves that change every sample, as a camera's do.
  for (int k = 0; k < 3; ++k) {
    c->wb[k] = {4, 3, 150, 7};
    for (int i = 0; i < 256; ++i) c->gamma[k].lut[i] = static_cast<uint8_t>(255 - i);
  }
  must(c->proc.init(&c->pool, c->done, c->wb, c->gamma) == 0, "the processor's init");
  c->proc.set_bands(&c->band_pool, bands);
  const int in_pitch = packed_in ? in_w : (in_w + 127) & ~127;
  const int out_pitch = (out_w + 127) & ~127;
  const Lumora::frame_params_t in_params{
      {uint32_t(in_w), uint32_t(in_h)},
      uint32_t(in_pitch),
      uint32_t(in_h),
      packed_in ? Lumora::LUMORA_FORMAT_RGB888 : Lumora::LUMORA_FORMAT_RGB8_PLANAR};
  const Lumora::frame_params_t out_params{{uint32_t(out_w), uint32_t(out_h)},
                                          uint32_t(out_pitch),
                                          uint32_t(out_h),
                                          Lumora::LUMORA_FORMAT_RGB8_PLANAR};
  auto in = std::make_shared<plane>(3 * in_pitch, in_h);
  auto out = std::make_shared<plane>(3 * out_pitch, out_h);
  return [=] {
    must(c->proc.process(out->data, in->data, in_params, out_params, {0}) == 0 &&
             c->proc.frame_status() == 0,
         "the processor's frame");
  };
}

struct count_case {
  const char* name;
  long outputs;  // output samples (tensor elements) per call
  std::function<call_fn()> make;
};

const std::vector<count_case>& cases() {
  using Lumora::scale_mode;
  using Lumora::tensor_layout;
  static const std::vector<count_case> all = {
      {"shrink_1920x1080_640x360", 640 * 360,
       [] { return scale(1920, 1080, 640, 360, opts_EXTEND); }},
      {"shrink_1920x1080_1280x720", 1280 * 720,
       [] { return scale(1920, 1080, 1280, 720, opts_EXTEND); }},
      {"shrink_2to1_3840x2160", 1920 * 1080,
       [] { return scale(3840, 2160, 1920, 1080, opts_EXTEND); }},
      {"zoom_bilinear_1280x720_1920x1080", 1920 * 1080,
       [] { return scale(1280, 720, 1920, 1080, opts_EXTEND); }},
      {"zoom_cubic_1280x720_1920x1080", 1920 * 1080,
       [] { return scale(1280, 720, 1920, 1080, opts_EXTEND | opts_CUBIC); }},
      {"zoom_x2_bilinear_640x480", 1280 * 960,
       [] { return scale(640, 480, 1280, 960, opts_EXTEND); }},
      {"zoom_x2_cubic_640x480", 1280 * 960,
       [] { return scale(640, 480, 1280, 960, opts_EXTEND | opts_CUBIC); }},
      {"copy_1920x1080", 1920 * 1080, [] { return scale(1920, 1080, 1920, 1080, opts_EXTEND); }},
      {"shrink_4000x3000_300x300", 300 * 300,
       [] { return scale(4000, 3000, 300, 300, opts_EXTEND); }},
      {"shrink_3840x2160_224x224", 224 * 224,
       [] { return scale(3840, 2160, 224, 224, opts_EXTEND); }},
      {"stretch_4000x3000_224x224", 224 * 224,
       [] { return network_input(4000, 3000, 224, scale_mode::stretch); }},
      {"fill_4000x3000_224x224", 224 * 224,
       [] { return network_input(4000, 3000, 224, scale_mode::fill); }},
      {"tensor_f32_chw_224", 3 * 224 * 224, [] { return tensor(224, tensor_layout::chw); }},
      {"tensor_f32_hwc_224", 3 * 224 * 224, [] { return tensor(224, tensor_layout::hwc); }},
      {"processor_8_bands_planes_64x64_32x32", 3 * 32 * 32,
       [] { return processor_frame(false, 64, 64, 32, 32, 8); }},
      {"processor_8_bands_planes_1920x1080_224x224", 3 * 224 * 224,
       [] { return processor_frame(false, 1920, 1080, 224, 224, 8); }},
      {"processor_8_bands_rgb888_1920x1080_224x224", 3 * 224 * 224,
       [] { return processor_frame(true, 1920, 1080, 224, 224, 8); }},
  };
  return all;
}

const count_case* find_case(const char* name) {
  for (const count_case& c : cases())
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

}  // namespace

// The calls an outside counter measures (callgrind --toggle-collect).
extern "C" __attribute__((noinline)) void measured_calls(const call_fn& call, int calls) {
  for (int i = 0; i < calls; ++i) call();
}

namespace {

// User-mode instructions retired by this thread, or -1 where the machine
// exposes no such counter.
class instruction_counter {
 public:
  instruction_counter() {
    perf_event_attr a{};
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.disabled = 1;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
  }
  ~instruction_counter() {
    if (fd_ >= 0) close(fd_);
  }
  bool available() const { return fd_ >= 0; }
  long long count(const call_fn& call, int calls) const {
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    measured_calls(call, calls);
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    long long n = -1;
    if (read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
    return n;
  }

 private:
  int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const char* one = nullptr;
  int calls = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      for (const count_case& c : cases()) std::printf("%s %ld\n", c.name, c.outputs);
      return 0;
    }
    if (std::strcmp(argv[i], "--set-name") == 0) {
      std::printf("%s\n", Lumora::kernel_set_name());
      return 0;
    }
    if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) {
      one = argv[++i];
    } else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
      calls = std::atoi(argv[++i]);
      if (calls < 1 || calls > 1000) {
        std::fprintf(stderr, "instruction_counts: --calls takes 1 to 1000\n");
        return 1;
      }
    } else {
      std::fprintf(stderr,
                   "usage: instruction_counts [--list | --set-name | --case NAME [--calls N]]\n");
      return 1;
    }
  }
  if (one) {
    const count_case* c = find_case(one);
    if (!c) {
      std::fprintf(stderr, "instruction_counts: no case named %s (--list names them)\n", one);
      return 1;
    }
    const call_fn call = c->make();
    call();  // tables and first-touch work, outside the measured calls
    measured_calls(call, calls);
    return 0;
  }
  const instruction_counter counter;
  if (!counter.available()) {
    std::fprintf(stderr,
                 "instruction_counts: this machine exposes no instruction counter; "
                 "bench/count_instructions.py counts under callgrind instead\n");
    return 2;
  }
  std::printf("kernel set %s\n%-36s %12s %14s\n", Lumora::kernel_set_name(), "case", "outputs",
              "instr/output");
  for (const count_case& c : cases()) {
    const call_fn call = c.make();
    call();
    const long long n = counter.count(call, 4);
    std::printf("%-36s %12ld %14.3f\n", c.name, c.outputs,
                static_cast<double>(n) / (4.0 * static_cast<double>(c.outputs)));
  }
  return 0;
}
