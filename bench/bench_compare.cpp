// Our scaler and processor side by side with the libraries a user would pick
// instead, on the same 128-aligned planes, single-threaded. Each peer is
// optional (see bench/CMakeLists.txt); the table at the end gives every
// time and the ratio peer time / our time (above 1.0: we are faster).
//
// The "memcpy" column copies (input + output bytes) / 2, i.e. it reads and
// writes as many bytes as the scale itself must: the bandwidth bound.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "utils/threading/threadpool.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef LUMORA_BENCH_LIBYUV
#include <libyuv/scale.h>
#endif
#ifdef LUMORA_BENCH_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

enum class filter_t { AREA, BILINEAR, CUBIC, COPY };

struct case_t {
  const char* name;
  int in_w, in_h, out_w, out_h;
  filter_t filter;
};

const case_t kCases[] = {
    {"1 1920x1080->640x360", 1920, 1080, 640, 360, filter_t::AREA},
    {"2 1920x1080->1280x720", 1920, 1080, 1280, 720, filter_t::AREA},
    {"3 3840x2160->1920x1080", 3840, 2160, 1920, 1080, filter_t::AREA},
    {"4 1280x720->1920x1080 bilinear", 1280, 720, 1920, 1080, filter_t::BILINEAR},
    {"4 1280x720->1920x1080 cubic", 1280, 720, 1920, 1080, filter_t::CUBIC},
    {"5 640x480->1280x960 bilinear", 640, 480, 1280, 960, filter_t::BILINEAR},
    {"5 640x480->1280x960 cubic", 640, 480, 1280, 960, filter_t::CUBIC},
    {"6 1920x1080->1920x1080", 1920, 1080, 1920, 1080, filter_t::COPY},
    {"7 4000x3000->300x300", 4000, 3000, 300, 300, filter_t::AREA},
};
const char* const kProcessorCase = "8 processor 1920x1080x3->640x360 RGB888 rot90";

const char* const kPeers[] = {"memcpy", "OpenCV", "libyuv", "swscale"};

int pitch_of(int w) { return (w + 127) & ~127; }

// A 128-aligned plane of varied bytes.
class plane {
 public:
  plane(int w, int h) : m_w(w), m_h(h), m_pitch(pitch_of(w)), m_data(static_cast<uint8_t*>(std::aligned_alloc(128, bytes()))) {
    for (size_t i = 0; i < bytes(); ++i) m_data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  }
  ~plane() { std::free(m_data); }
  plane(const plane&) = delete;
  plane& operator=(const plane&) = delete;
  size_t bytes() const { return static_cast<size_t>(m_pitch) * m_h; }
  int w() const { return m_w; }
  int h() const { return m_h; }
  int pitch() const { return m_pitch; }
  uint8_t* data() const { return m_data; }

 private:
  int m_w, m_h, m_pitch;
  uint8_t* m_data;
};

void time_loop(benchmark::State& state, const std::function<void()>& body) {
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
}

int ours_options(filter_t f) { return opts_EXTEND | (f == filter_t::CUBIC ? opts_CUBIC : 0); }

void bm_ours(benchmark::State& state, const case_t& c) {
  plane in(c.in_w, c.in_h), out(c.out_w, c.out_h);
  const int opts = ours_options(c.filter);
  const int need = zebScalerDirect(c.in_w, c.in_h, nullptr, in.pitch(), c.out_w, c.out_h, nullptr,
                                   out.pitch(), nullptr, opts, nullptr, 0);
  if (need < 0) return state.SkipWithError("geometry refused");
  plane work(need, 1);
  time_loop(state, [&] {
    zebScalerDirect(c.in_w, c.in_h, in.data(), in.pitch(), c.out_w, c.out_h, out.data(), out.pitch(),
                    nullptr, opts, work.data(), static_cast<unsigned>(work.bytes()));
  });
}

void bm_memcpy(benchmark::State& state, size_t bytes) {
  plane a(static_cast<int>(bytes), 1), b(static_cast<int>(bytes), 1);
  time_loop(state, [&] { std::memcpy(b.data(), a.data(), bytes); });
}

#ifdef LUMORA_BENCH_OPENCV
cv::Mat as_mat(const plane& p) { return cv::Mat(p.h(), p.w(), CV_8UC1, p.data(), p.pitch()); }

void bm_opencv(benchmark::State& state, const case_t& c) {
  plane in(c.in_w, c.in_h), out(c.out_w, c.out_h);
  const int interp = c.filter == filter_t::AREA ? cv::INTER_AREA
                     : c.filter == filter_t::CUBIC ? cv::INTER_CUBIC
                                                    : cv::INTER_LINEAR;
  cv::Mat src = as_mat(in), dst = as_mat(out);
  time_loop(state, [&] { cv::resize(src, dst, dst.size(), 0, 0, interp); });
}
#endif

#ifdef LUMORA_BENCH_LIBYUV
void bm_libyuv(benchmark::State& state, const case_t& c) {
  plane in(c.in_w, c.in_h), out(c.out_w, c.out_h);
  const libyuv::FilterMode mode = c.filter == filter_t::AREA ? libyuv::kFilterBox : libyuv::kFilterBilinear;
  time_loop(state, [&] {
    libyuv::ScalePlane(in.data(), in.pitch(), c.in_w, c.in_h, out.data(), out.pitch(), c.out_w,
                       c.out_h, mode);
  });
}
#endif

#ifdef LUMORA_BENCH_SWSCALE
void bm_swscale(benchmark::State& state, const case_t& c) {
  plane in(c.in_w, c.in_h), out(c.out_w, c.out_h);
  const int flags = c.filter == filter_t::AREA ? SWS_AREA
                    : c.filter == filter_t::CUBIC ? SWS_BICUBIC
                    : c.filter == filter_t::COPY  ? SWS_POINT
                                                  : SWS_BILINEAR;
  SwsContext* ctx = sws_getContext(c.in_w, c.in_h, AV_PIX_FMT_GRAY8, c.out_w, c.out_h,
                                   AV_PIX_FMT_GRAY8, flags, nullptr, nullptr, nullptr);
  if (!ctx) return state.SkipWithError("no swscale context");
  const uint8_t* src[1] = {in.data()};
  uint8_t* dst[1] = {out.data()};
  const int src_stride[1] = {in.pitch()};
  const int dst_stride[1] = {out.pitch()};
  time_loop(state, [&] { sws_scale(ctx, src, src_stride, 0, c.in_h, dst, dst_stride); });
  sws_freeContext(ctx);
}
#endif

// The processor case: three 1920x1080 planes scaled to 640x360,
// white-balanced, gamma-mapped, rotated 90 degrees and packed to RGB888.
constexpr int PIN_W = 1920, PIN_H = 1080, POUT_W = 360, POUT_H = 640;  // output after the turn
const Lumora::white_balance_params_t kWb[3] = {{8, 4, 180, 7}, {0, 0, 128, 7}, {4, 2, 150, 7}};

int on_done(void*, void*) { return 0; }

void bm_processor_ours(benchmark::State& state) {
  using namespace Lumora;
  ThreadPool pool(1);
  out_buf_done_clbk_info_t info{OutBufDoneCaller::TERM_CALLER, nullptr, on_done};
  gamma_correction_params_t gamma[3];
  for (auto& g : gamma)
    for (int i = 0; i < 256; ++i) g.lut[i] = static_cast<uint8_t>(255 - i);
  RgbPlanarProcessor proc;
  proc.init(&pool, info, kWb, gamma);
  const frame_params_t in_params{{PIN_W, PIN_H}, static_cast<uint32_t>(pitch_of(PIN_W)),
                                 static_cast<uint32_t>(pitch_of(PIN_H)), LUMORA_FORMAT_RGB8_PLANAR};
  const frame_params_t out_params{{POUT_W, POUT_H}, POUT_W, POUT_H, LUMORA_FORMAT_RGB888};
  plane src(pitch_of(PIN_W), 3 * pitch_of(PIN_H)), dst(3 * POUT_W, POUT_H);
  time_loop(state, [&] {
    proc.process(dst.data(), src.data(), in_params, out_params, {90});
    pool.wait();
  });
  proc.term();
}

#ifdef LUMORA_BENCH_OPENCV
void bm_processor_opencv(benchmark::State& state) {
  plane src(pitch_of(PIN_W), 3 * pitch_of(PIN_H)), dst(3 * POUT_W, POUT_H);
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
  std::vector<cv::Mat> in(3), scaled(3), rotated(3);
  for (int p = 0; p < 3; ++p)
    in[p] = cv::Mat(PIN_H, PIN_W, CV_8UC1, src.data() + size_t(p) * src.pitch() * pitch_of(PIN_H),
                    src.pitch());
  cv::Mat out(POUT_H, POUT_W, CV_8UC3, dst.data(), dst.pitch());
  time_loop(state, [&] {
    for (int p = 0; p < 3; ++p) {
      cv::resize(in[p], scaled[p], cv::Size(POUT_H, POUT_W), 0, 0, cv::INTER_AREA);
      cv::subtract(scaled[p], cv::Scalar(kWb[p].sub), scaled[p]);
      scaled[p].convertTo(scaled[p], CV_8U, kWb[p].gain / double(1 << kWb[p].shift), kWb[p].add);
      cv::LUT(scaled[p], lut, scaled[p]);
      cv::rotate(scaled[p], rotated[p], cv::ROTATE_90_CLOCKWISE);
    }
    cv::merge(rotated, out);
  });
}
#endif

// Collects the real time per iteration of every benchmark, by name: the
// median when it ran with repetitions (--benchmark_repetitions=N), which
// steadies the table on a shared machine.
class collecting_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || r.run_type == Run::RT_Iteration)
        m_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& times() const { return m_ms; }

 private:
  std::map<std::string, double> m_ms;
};

void add(const std::string& case_name, const char* impl, std::function<void(benchmark::State&)> fn) {
  benchmark::RegisterBenchmark((case_name + "/" + impl).c_str(), fn)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void register_all() {
  for (const case_t& c : kCases) {
    add(c.name, "ours", [&c](benchmark::State& s) { bm_ours(s, c); });
    const size_t traffic = (static_cast<size_t>(c.in_w) * c.in_h + static_cast<size_t>(c.out_w) * c.out_h) / 2;
    add(c.name, "memcpy", [traffic](benchmark::State& s) { bm_memcpy(s, traffic); });
#ifdef LUMORA_BENCH_OPENCV
    add(c.name, "OpenCV", [&c](benchmark::State& s) { bm_opencv(s, c); });
#endif
#ifdef LUMORA_BENCH_LIBYUV
    if (c.filter != filter_t::CUBIC) add(c.name, "libyuv", [&c](benchmark::State& s) { bm_libyuv(s, c); });
#endif
#ifdef LUMORA_BENCH_SWSCALE
    add(c.name, "swscale", [&c](benchmark::State& s) { bm_swscale(s, c); });
#endif
  }
  add(kProcessorCase, "ours", bm_processor_ours);
  const size_t traffic = (size_t{3} * PIN_W * PIN_H + size_t{3} * POUT_W * POUT_H) / 2;
  add(kProcessorCase, "memcpy", [traffic](benchmark::State& s) { bm_memcpy(s, traffic); });
#ifdef LUMORA_BENCH_OPENCV
  add(kProcessorCase, "OpenCV", bm_processor_opencv);
#endif
}

void print_table(const std::map<std::string, double>& t) {
  std::printf("\n| case | ours ms |");
  for (const char* p : kPeers) std::printf(" %s ms (ratio) |", p);
  std::printf("\n|---|---:|");
  for (size_t i = 0; i < std::size(kPeers); ++i) std::printf("---:|");
  std::printf("\n");
  std::vector<std::string> names;
  for (const case_t& c : kCases) names.emplace_back(c.name);
  names.emplace_back(kProcessorCase);
  for (const std::string& n : names) {
    const auto ours = t.find(n + "/ours");
    if (ours == t.end()) continue;
    std::printf("| %s | %.3f |", n.c_str(), ours->second);
    for (const char* p : kPeers) {
      const auto peer = t.find(n + "/" + p);
      if (peer == t.end())
        std::printf(" - |");
      else
        std::printf(" %.3f (%.2f) |", peer->second, peer->second / ours->second);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef LUMORA_BENCH_OPENCV
  cv::setNumThreads(1);
#endif
  if (std::strlen(LUMORA_BENCH_MISSING_PEERS) != 0)
    std::printf("peers not built in: %s (./dev bench-setup installs them)\n", LUMORA_BENCH_MISSING_PEERS);
  register_all();
  benchmark::Initialize(&argc, argv);
  collecting_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter.times());
  benchmark::Shutdown();
  return 0;
}
