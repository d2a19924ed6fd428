// Our scaler and processor side by side with the libraries a user would pick
// instead, on the same 128-aligned planes, single-threaded. Each peer is
// optional (see bench/CMakeLists.txt); the tables at the end give every time
// and the ratio peer time / our time (above 1.0: we are faster).
//
// Every case runs twice. Hot: one buffer set, used call after call, so the
// input is in cache. Cold: enough buffer sets to exceed 128 MiB, used in turn,
// so every call reads its input from memory and writes its output to lines
// that are not in any cache, as camera frames arrive.
//
// The "bound" column reads the input once and writes the output once with
// plain stores, interleaved in blocks as a kernel does, on the same buffers:
// the cost of the memory traffic alone.
//
// Benchmark names are "case/library/mode"; with --benchmark_out=FILE
// --benchmark_out_format=json, bench/plot_compare.py draws the ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_status.h"
#include "hscaler/zeb_scaler.h"
#include "lumora_kernels.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "post_proc/tensor.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_to_rgb.h"
#include "utils/threading/threadpool.h"

#include "peers.h"

namespace {

int pitch_of(int w) { return (w + 127) & ~127; }

// 128-aligned bytes, every page touched.
class buffer {
 public:
  explicit buffer(size_t bytes)
      : m_bytes(bytes),
        m_data(static_cast<uint8_t*>(std::aligned_alloc(128, (bytes + 127) & ~size_t{127}))) {
    for (size_t i = 0; i < bytes; ++i) m_data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  }
  ~buffer() { std::free(m_data); }
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
  uint8_t* data() const { return m_data; }
  size_t bytes() const { return m_bytes; }

 private:
  size_t m_bytes;
  uint8_t* m_data;
};

// One way to do a case, set up once (contexts, work memory), then called on
// any buffer set of the case's sizes.
using run_fn = std::function<void(const uint8_t* in, uint8_t* out)>;

struct impl_t {
  const char* library;
  std::function<run_fn()> make;  // an empty run_fn: the library cannot do the case
};

struct bench_case {
  std::string name;
  size_t in_bytes, out_bytes;
  std::vector<impl_t> impls;
};

enum class cache_mode { HOT, COLD };
const char* mode_name(cache_mode m) { return m == cache_mode::HOT ? "hot" : "cold"; }

constexpr size_t COLD_SPAN = size_t{128} << 20;

// The buffer sets of one benchmark: one when hot; when cold, enough that
// they span more than COLD_SPAN bytes, so a set has left every cache by the
// time its turn comes again.
class buffer_sets {
 public:
  buffer_sets(const bench_case& c, cache_mode m) {
    const size_t n = m == cache_mode::HOT ? 1 : COLD_SPAN / (c.in_bytes + c.out_bytes) + 1;
    for (size_t i = 0; i < n; ++i) {
      m_in.push_back(std::make_unique<buffer>(c.in_bytes));
      m_out.push_back(std::make_unique<buffer>(c.out_bytes));
    }
  }
  size_t count() const { return m_in.size(); }
  const uint8_t* in(size_t i) const { return m_in[i]->data(); }
  uint8_t* out(size_t i) const { return m_out[i]->data(); }

 private:
  std::vector<std::unique_ptr<buffer>> m_in, m_out;
};

void run_benchmark(benchmark::State& state, const bench_case& c, const impl_t& impl, cache_mode m) {
  const run_fn run = impl.make();
  if (!run) return state.SkipWithError("case refused");
  const buffer_sets sets(c, m);
  size_t k = 0;
  for (auto _ : state) {
    run(sets.in(k), sets.out(k));
    benchmark::ClobberMemory();
    k = k + 1 == sets.count() ? 0 : k + 1;
  }
  state.counters["in_bytes"] = static_cast<double>(c.in_bytes);
  state.counters["out_bytes"] = static_cast<double>(c.out_bytes);
  state.counters["buffer_sets"] = static_cast<double>(sets.count());
}

// ---- The bound: the input read once, the output written once. ----

// Wide loads and plain stores on whatever the processor has, as the kernels
// use them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LUMORA_BENCH_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define LUMORA_BENCH_CLONES
#endif

typedef uint8_t v32u8 __attribute__((vector_size(32)));

// In blocks of about 4 KiB of the larger side, so reads and writes overlap
// as in a kernel; what is written depends on what was read. Block ends are
// multiples of 128, the buffers' rounding.
LUMORA_BENCH_CLONES void bound_pass(const uint8_t* in, size_t in_bytes, uint8_t* out,
                                    size_t out_bytes) {
  const size_t blocks = std::max<size_t>(1, std::max(in_bytes, out_bytes) / 4096);
  const auto block_end = [blocks](size_t bytes, size_t k) {
    return k == blocks ? bytes : (bytes * k / blocks) & ~size_t{127};
  };
  v32u8 a{}, b{}, c{}, d{};
  for (size_t k = 0; k < blocks; ++k) {
    for (size_t i = block_end(in_bytes, k); i < block_end(in_bytes, k + 1); i += 128) {
      v32u8 x, y, z, w;
      std::memcpy(&x, in + i, 32);
      std::memcpy(&y, in + i + 32, 32);
      std::memcpy(&z, in + i + 64, 32);
      std::memcpy(&w, in + i + 96, 32);
      a |= x;
      b |= y;
      c |= z;
      d |= w;
    }
    const v32u8 v = a | b | c | d;
    for (size_t o = block_end(out_bytes, k); o < block_end(out_bytes, k + 1); o += 128) {
      std::memcpy(out + o, &v, 32);
      std::memcpy(out + o + 32, &v, 32);
      std::memcpy(out + o + 64, &v, 32);
      std::memcpy(out + o + 96, &v, 32);
    }
  }
}

run_fn make_bound(size_t in_bytes, size_t out_bytes) {
  return [=](const uint8_t* in, uint8_t* out) { bound_pass(in, in_bytes, out, out_bytes); };
}

// ---- Plane scaling cases ----

enum class filter_t { AREA, BILINEAR, CUBIC, COPY };

struct geometry {
  int in_w, in_h, out_w, out_h;
  filter_t filter;
  int in_pitch() const { return pitch_of(in_w); }
  int out_pitch() const { return pitch_of(out_w); }
};

// zebScalerStaged: zebScalerDirect itself within 16x, two passes beyond.
run_fn make_ours(const geometry& g) {
  const int opts = opts_EXTEND | (g.filter == filter_t::CUBIC ? opts_CUBIC : 0);
  const int need = zebScalerStaged(g.in_w, g.in_h, nullptr, g.in_pitch(), g.out_w, g.out_h, nullptr,
                                   g.out_pitch(), nullptr, opts, nullptr, 0);
  if (need < 0) return {};
  auto work = std::make_shared<buffer>(static_cast<size_t>(need));
  return [g, opts, work](const uint8_t* in, uint8_t* out) {
    must_succeed(
        zebScalerStaged(g.in_w, g.in_h, in, g.in_pitch(), g.out_w, g.out_h, out, g.out_pitch(),
                        nullptr, opts, work->data(), static_cast<unsigned>(work->bytes())),
        "zebScalerStaged");
  };
}

// Pass 1 of a staged shrink alone: one zebScalerDirect call to the
// intermediate size, the cost the two passes are held to (at most 1.25x).
// The intermediate plane is its own output; the case's output is unused.
run_fn make_ours_pass1(const geometry& g) {
  int mid_w = 0;
  int mid_h = 0;
  if (!zebScalerStagedSize(g.in_w, g.in_h, g.out_w, g.out_h, nullptr, &mid_w, &mid_h)) return {};
  const geometry pass1{g.in_w, g.in_h, mid_w, mid_h, g.filter};
  const run_fn run = make_ours(pass1);
  auto mid = std::make_shared<buffer>(static_cast<size_t>(pass1.out_pitch()) * mid_h);
  return [run, mid](const uint8_t* in, uint8_t*) { run(in, mid->data()); };
}

#ifdef LUMORA_BENCH_OPENCV
run_fn make_opencv(const geometry& g) {
  const int interp = g.filter == filter_t::AREA    ? cv::INTER_AREA
                     : g.filter == filter_t::CUBIC ? cv::INTER_CUBIC
                                                   : cv::INTER_LINEAR;
  return [g, interp](const uint8_t* in, uint8_t* out) {
    const cv::Mat src(g.in_h, g.in_w, CV_8UC1, const_cast<uint8_t*>(in), g.in_pitch());
    cv::Mat dst(g.out_h, g.out_w, CV_8UC1, out, g.out_pitch());
    cv::resize(src, dst, dst.size(), 0, 0, interp);
  };
}
#endif

#ifdef LUMORA_BENCH_LIBYUV
run_fn make_libyuv(const geometry& g) {
  if (g.filter == filter_t::CUBIC) return {};
  const libyuv::FilterMode mode =
      g.filter == filter_t::AREA ? libyuv::kFilterBox : libyuv::kFilterBilinear;
  return [g, mode](const uint8_t* in, uint8_t* out) {
    libyuv::ScalePlane(in, g.in_pitch(), g.in_w, g.in_h, out, g.out_pitch(), g.out_w, g.out_h,
                       mode);
  };
}
#endif

#ifdef LUMORA_BENCH_SWSCALE
run_fn make_swscale(const geometry& g) {
  const int flags = g.filter == filter_t::AREA    ? SWS_AREA
                    : g.filter == filter_t::CUBIC ? SWS_BICUBIC
                    : g.filter == filter_t::COPY  ? SWS_POINT
                                                  : SWS_BILINEAR;
  std::shared_ptr<SwsContext> ctx(
      sws_getContext(g.in_w, g.in_h, AV_PIX_FMT_GRAY8, g.out_w, g.out_h, AV_PIX_FMT_GRAY8, flags,
                     nullptr, nullptr, nullptr),
      sws_freeContext);
  if (!ctx) return {};
  return [g, ctx](const uint8_t* in, uint8_t* out) {
    const uint8_t* src[1] = {in};
    uint8_t* dst[1] = {out};
    const int src_stride[1] = {g.in_pitch()};
    const int dst_stride[1] = {g.out_pitch()};
    sws_scale(ctx.get(), src, src_stride, 0, g.in_h, dst, dst_stride);
  };
}
#endif

bench_case plane_case(const char* name, geometry g) {
  bench_case c{name,
               static_cast<size_t>(g.in_pitch()) * g.in_h,
               static_cast<size_t>(g.out_pitch()) * g.out_h,
               {{"ours", [g] { return make_ours(g); }}}};
  if (make_ours_pass1(g)) c.impls.push_back({"ours pass 1", [g] { return make_ours_pass1(g); }});
#ifdef LUMORA_BENCH_OPENCV
  c.impls.push_back({"OpenCV", [g] { return make_opencv(g); }});
#endif
#ifdef LUMORA_BENCH_LIBYUV
  c.impls.push_back({"libyuv", [g] { return make_libyuv(g); }});
#endif
#ifdef LUMORA_BENCH_SWSCALE
  c.impls.push_back({"swscale", [g] { return make_swscale(g); }});
#endif
  return c;
}

// ---- The processor case: three 1920x1080 planes scaled to 640x360,
// white-balanced, gamma-mapped, rotated 90 degrees and packed to RGB888. ----

constexpr int PIN_W = 1920, PIN_H = 1080, POUT_W = 360, POUT_H = 640;  // output after the turn
const Lumora::white_balance_params_t kWb[3] = {{8, 4, 180, 7}, {0, 0, 128, 7}, {4, 2, 150, 7}};

int on_done(void*, void*) { return 0; }

// The processor keeps a pointer to the completion record: it lives as long.
struct processor_state {
  ThreadPool pool{1};
  Lumora::out_buf_done_clbk_info_t info{Lumora::OutBufDoneCaller::TERM_CALLER, nullptr, on_done};
  Lumora::RgbPlanarProcessor proc;
  processor_state() {
    using namespace Lumora;
    gamma_correction_params_t gamma[3];
    for (auto& g : gamma)
      for (int i = 0; i < 256; ++i) g.lut[i] = static_cast<uint8_t>(255 - i);
    must_succeed(proc.init(&pool, info, kWb, gamma), "init");
  }
  ~processor_state() { proc.term(); }
};

// One frame through the processor st, waited for.
run_fn processor_run(std::shared_ptr<processor_state> st, const Lumora::frame_params_t& in_params,
                     const Lumora::frame_params_t& out_params, int degrees) {
  return [st, in_params, out_params, degrees](const uint8_t* in, uint8_t* out) {
    must_succeed(st->proc.process(out, const_cast<uint8_t*>(in), in_params, out_params, {degrees}),
                 "process");
    must_succeed(st->pool.wait(), "wait");
  };
}

// The processor's input planes for a w x h frame.
Lumora::frame_params_t planar_params(int w, int h) {
  return {{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
          static_cast<uint32_t>(pitch_of(w)),
          static_cast<uint32_t>(pitch_of(h)),
          Lumora::LUMORA_FORMAT_RGB8_PLANAR};
}

size_t planar_bytes(int w, int h) { return size_t{3} * pitch_of(w) * pitch_of(h); }

run_fn make_processor_ours() {
  using namespace Lumora;
  const frame_params_t out_params{{POUT_W, POUT_H}, POUT_W, POUT_H, LUMORA_FORMAT_RGB888};
  return processor_run(std::make_shared<processor_state>(), planar_params(PIN_W, PIN_H), out_params,
                       90);
}

#ifdef LUMORA_BENCH_OPENCV
run_fn make_processor_opencv() {
  struct mats {
    cv::Mat lut = cv::Mat(1, 256, CV_8U);  // braces would pick the initializer-list constructor
    std::vector<cv::Mat> scaled{3}, rotated{3};
  };
  auto m = std::make_shared<mats>();
  for (int i = 0; i < 256; ++i) m->lut.at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
  return [m](const uint8_t* in, uint8_t* out) {
    for (int p = 0; p < 3; ++p) {
      const cv::Mat plane(PIN_H, PIN_W, CV_8UC1,
                          const_cast<uint8_t*>(in) + size_t(p) * pitch_of(PIN_W) * pitch_of(PIN_H),
                          pitch_of(PIN_W));
      cv::Mat& s = m->scaled[p];
      cv::resize(plane, s, cv::Size(POUT_H, POUT_W), 0, 0, cv::INTER_AREA);
      cv::subtract(s, cv::Scalar(kWb[p].sub), s);
      s.convertTo(s, CV_8U, kWb[p].gain / double(1 << kWb[p].shift), kWb[p].add);
      cv::LUT(s, m->lut, s);
      cv::rotate(s, m->rotated[p], cv::ROTATE_90_CLOCKWISE);
    }
    cv::Mat dst(POUT_H, POUT_W, CV_8UC3, out, 3 * POUT_W);
    cv::merge(m->rotated, dst);
  };
}
#endif

bench_case processor_case() {
  bench_case c{"8 processor 1920x1080x3->640x360 RGB888 rot90",
               planar_bytes(PIN_W, PIN_H),
               size_t{3} * POUT_W * POUT_H,
               {{"ours", make_processor_ours}}};
#ifdef LUMORA_BENCH_OPENCV
  c.impls.push_back({"OpenCV", make_processor_opencv});
#endif
  return c;
}

// ---- Camera frames: NV12 1920x1080 (Y rows, then the U, V rows right
// after, pitch 1920) to RGB planes, and the whole camera path. ----

constexpr int YUV_W = 1920, YUV_H = 1080;
constexpr size_t YUV_BYTES = size_t{YUV_W} * YUV_H * 3 / 2;

Lumora::yuv420_frame_t nv12_frame(uint8_t* data, int w, int h) {
  return {{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
          Lumora::LUMORA_YUV420_NV12,
          {data, data + size_t(pitch_of(w)) * h, nullptr},
          {static_cast<uint32_t>(pitch_of(w)), static_cast<uint32_t>(pitch_of(w)), 0}};
}

run_fn make_convert_ours() {
  const Lumora::frame_params_t out = planar_params(YUV_W, YUV_H);
  return [out](const uint8_t* in, uint8_t* o) {
    must_succeed(
        Lumora::yuv420_to_rgb_planar(nv12_frame(const_cast<uint8_t*>(in), YUV_W, YUV_H), out, o,
                                     Lumora::LUMORA_YUV_BT601, Lumora::LUMORA_YUV_LIMITED),
        "yuv420_to_rgb_planar");
  };
}

#ifdef LUMORA_BENCH_LIBYUV
// NV12ToRAW (R, G, B bytes) into a packed buffer, then split into the planes.
run_fn make_convert_libyuv() {
  auto packed = std::make_shared<buffer>(size_t{3} * YUV_W * YUV_H);
  return [packed](const uint8_t* in, uint8_t* o) {
    const size_t plane = size_t(pitch_of(YUV_W)) * pitch_of(YUV_H);
    libyuv::NV12ToRAW(in, YUV_W, in + size_t{YUV_W} * YUV_H, YUV_W, packed->data(), 3 * YUV_W,
                      YUV_W, YUV_H);
    libyuv::SplitRGBPlane(packed->data(), 3 * YUV_W, o, pitch_of(YUV_W), o + plane, pitch_of(YUV_W),
                          o + 2 * plane, pitch_of(YUV_W), YUV_W, YUV_H);
  };
}
#endif

#ifdef LUMORA_BENCH_OPENCV
// The planes of a planar_params(w, h) frame at o; split writes into them.
std::array<cv::Mat, 3> plane_mats(uint8_t* o, int w, int h) {
  const size_t plane = size_t(pitch_of(w)) * pitch_of(h);
  const auto at = [&](int p) { return cv::Mat(h, w, CV_8UC1, o + p * plane, pitch_of(w)); };
  return {at(0), at(1), at(2)};
}

run_fn make_convert_opencv() {
  auto rgb = std::make_shared<cv::Mat>();
  return [rgb](const uint8_t* in, uint8_t* o) {
    const cv::Mat src(YUV_H * 3 / 2, YUV_W, CV_8UC1, const_cast<uint8_t*>(in), YUV_W);
    cv::cvtColor(src, *rgb, cv::COLOR_YUV2RGB_NV12);
    cv::split(*rgb, plane_mats(o, YUV_W, YUV_H).data());
  };
}
#endif

bench_case convert_case() {
  bench_case c{"11 NV12 1920x1080->RGB planar",
               YUV_BYTES,
               planar_bytes(YUV_W, YUV_H),
               {{"ours", make_convert_ours}}};
#ifdef LUMORA_BENCH_OPENCV
  c.impls.push_back({"OpenCV", make_convert_opencv});
#endif
#ifdef LUMORA_BENCH_LIBYUV
  c.impls.push_back({"libyuv", make_convert_libyuv});
#endif
  return c;
}

// The whole camera path to 640x360 turned to 360x640 RGB888: scaled in YUV,
// converted, then white balance, gamma, the quarter turn and the packing.
constexpr int CAM_W = 640, CAM_H = 360;

uint8_t wb_gamma_value(int p, int x) {
  const Lumora::white_balance_params_t& wb = kWb[p];
  const int balanced =
      std::min(255, std::min(255, (std::max(x - wb.sub, 0) * wb.gain) >> (wb.shift & 7)) + wb.add);
  return static_cast<uint8_t>(255 - balanced);  // the processor case's gamma table
}

struct camera_state {
  processor_state processor;
  std::shared_ptr<buffer> small = std::make_shared<buffer>(size_t(pitch_of(CAM_W)) * CAM_H * 3 / 2);
  std::shared_ptr<buffer> planes = std::make_shared<buffer>(planar_bytes(CAM_W, CAM_H));
  std::shared_ptr<buffer> work;
};

run_fn make_camera_ours() {
  using namespace Lumora;
  auto st = std::make_shared<camera_state>();
  yuv420_frame_t query = nv12_frame(nullptr, YUV_W, YUV_H);
  const int opts = opts_COMPLIANT | opts_EXTEND;
  const int need =
      yuv420_scale(query, nv12_frame(st->small->data(), CAM_W, CAM_H), opts, nullptr, 0);
  if (need < 0) return {};
  st->work = std::make_shared<buffer>(static_cast<size_t>(need));
  const frame_params_t out_params{{CAM_H, CAM_W}, CAM_H, CAM_W, LUMORA_FORMAT_RGB888};
  return [st, opts, out_params](const uint8_t* in, uint8_t* out) {
    const yuv420_frame_t small = nv12_frame(st->small->data(), CAM_W, CAM_H);
    must_succeed(yuv420_scale(nv12_frame(const_cast<uint8_t*>(in), YUV_W, YUV_H), small, opts,
                              st->work->data(), static_cast<unsigned>(st->work->bytes())),
                 "yuv420_scale");
    const frame_params_t planar = planar_params(CAM_W, CAM_H);
    must_succeed(yuv420_to_rgb_planar(small, planar, st->planes->data(), LUMORA_YUV_BT601,
                                      LUMORA_YUV_LIMITED),
                 "yuv420_to_rgb_planar");
    must_succeed(st->processor.proc.process(out, st->planes->data(), planar, out_params, {90}),
                 "process");
    must_succeed(st->processor.pool.wait(), "wait");
  };
}

#ifdef LUMORA_BENCH_LIBYUV
// NV12Scale, NV12ToARGB, one ARGBColorTable for white balance and gamma
// together, ARGBRotate, ARGBToRAW.
run_fn make_camera_libyuv() {
  struct state {
    buffer small{size_t{CAM_W} * CAM_H * 3 / 2};
    buffer argb{size_t{4} * CAM_W * CAM_H};
    buffer turned{size_t{4} * CAM_W * CAM_H};
    uint8_t table[256 * 4];
  };
  auto st = std::make_shared<state>();
  for (int x = 0; x < 256; ++x) {
    // ARGB bytes in memory are B, G, R, A.
    st->table[4 * x + 0] = wb_gamma_value(2, x);
    st->table[4 * x + 1] = wb_gamma_value(1, x);
    st->table[4 * x + 2] = wb_gamma_value(0, x);
    st->table[4 * x + 3] = static_cast<uint8_t>(x);
  }
  return [st](const uint8_t* in, uint8_t* out) {
    uint8_t* sy = st->small.data();
    uint8_t* suv = sy + size_t{CAM_W} * CAM_H;
    libyuv::NV12Scale(in, YUV_W, in + size_t{YUV_W} * YUV_H, YUV_W, YUV_W, YUV_H, sy, CAM_W, suv,
                      CAM_W, CAM_W, CAM_H, libyuv::kFilterBox);
    libyuv::NV12ToARGB(sy, CAM_W, suv, CAM_W, st->argb.data(), 4 * CAM_W, CAM_W, CAM_H);
    libyuv::ARGBColorTable(st->argb.data(), 4 * CAM_W, st->table, 0, 0, CAM_W, CAM_H);
    libyuv::ARGBRotate(st->argb.data(), 4 * CAM_W, st->turned.data(), 4 * CAM_H, CAM_W, CAM_H,
                       libyuv::kRotate90);
    libyuv::ARGBToRAW(st->turned.data(), 4 * CAM_H, out, 3 * CAM_H, CAM_H, CAM_W);
  };
}
#endif

#ifdef LUMORA_BENCH_OPENCV
// resize of the Y and the U, V planes, cvtColorTwoPlane, subtract,
// multiply and add per channel, one three-channel LUT, rotate.
run_fn make_camera_opencv() {
  struct mats {
    cv::Mat y, uv, rgb;
    cv::Mat lut = cv::Mat(1, 256, CV_8UC3);
  };
  auto m = std::make_shared<mats>();
  for (int x = 0; x < 256; ++x)
    m->lut.at<cv::Vec3b>(x) = {static_cast<uint8_t>(255 - x), static_cast<uint8_t>(255 - x),
                               static_cast<uint8_t>(255 - x)};
  const cv::Scalar sub(kWb[0].sub, kWb[1].sub, kWb[2].sub);
  const cv::Scalar gain(kWb[0].gain / 128.0, kWb[1].gain / 128.0, kWb[2].gain / 128.0);
  const cv::Scalar add(kWb[0].add, kWb[1].add, kWb[2].add);
  return [m, sub, gain, add](const uint8_t* in, uint8_t* out) {
    uint8_t* src = const_cast<uint8_t*>(in);
    const cv::Mat y(YUV_H, YUV_W, CV_8UC1, src, YUV_W);
    const cv::Mat uv(YUV_H / 2, YUV_W / 2, CV_8UC2, src + size_t{YUV_W} * YUV_H, YUV_W);
    cv::resize(y, m->y, cv::Size(CAM_W, CAM_H), 0, 0, cv::INTER_AREA);
    cv::resize(uv, m->uv, cv::Size(CAM_W / 2, CAM_H / 2), 0, 0, cv::INTER_AREA);
    cv::cvtColorTwoPlane(m->y, m->uv, m->rgb, cv::COLOR_YUV2RGB_NV12);
    cv::subtract(m->rgb, sub, m->rgb);
    cv::multiply(m->rgb, gain, m->rgb, 1.0, CV_8U);
    cv::add(m->rgb, add, m->rgb);
    cv::LUT(m->rgb, m->lut, m->rgb);
    cv::Mat dst(CAM_W, CAM_H, CV_8UC3, out, 3 * CAM_H);
    cv::rotate(m->rgb, dst, cv::ROTATE_90_CLOCKWISE);
  };
}
#endif

bench_case camera_case() {
  bench_case c{"12 camera NV12 1920x1080->640x360 RGB888 rot90",
               YUV_BYTES,
               size_t{3} * CAM_W * CAM_H,
               {{"ours", make_camera_ours}}};
#ifdef LUMORA_BENCH_OPENCV
  c.impls.push_back({"OpenCV", make_camera_opencv});
#endif
#ifdef LUMORA_BENCH_LIBYUV
  c.impls.push_back({"libyuv", make_camera_libyuv});
#endif
  return c;
}

// ---- Network tensors: float32 CHW, normalized with the ImageNet mean
// and std. ----

constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};

Lumora::tensor_params_t imagenet_f32() {
  Lumora::tensor_params_t p;
  for (int c = 0; c < 3; ++c) {
    p.mean[c] = kMean[c];
    p.std[c] = kStd[c];
  }
  return p;
}

// The stage alone: three size x size planes (pitch rounded to 128) to the
// packed tensor, on the named kernel set (nullptr: the automatic choice).
run_fn make_tensor_stage_ours(int size, const char* set) {
  if (set && !Lumora::kernel_set_supported(set)) return {};
  const size_t plane = size_t(pitch_of(size)) * size;
  const Lumora::tensor_params_t p = imagenet_f32();
  return [size, set, plane, p](const uint8_t* in, uint8_t* out) {
    const uint8_t* const planes[3] = {in, in + plane, in + 2 * plane};
    if (set) must_succeed(Lumora::force_kernel_set(set), "force_kernel_set");
    must_succeed(Lumora::planes_to_tensor(planes, pitch_of(size), size, size, p, out),
                 "planes_to_tensor");
    if (set) must_succeed(Lumora::force_kernel_set(nullptr), "force_kernel_set");
  };
}

bench_case tensor_stage_case(const char* name, int size) {
  bench_case c{name,
               size_t{3} * pitch_of(size) * size,
               size_t{12} * size * size,
               {{"ours", [size] { return make_tensor_stage_ours(size, nullptr); }}}};
  for (const char* set : {"avx2", "portable"})
    if (Lumora::kernel_set_supported(set))
      c.impls.push_back({set == std::string("avx2") ? "ours avx2" : "ours portable",
                         [size, set] { return make_tensor_stage_ours(size, set); }});
  return c;
}

constexpr int TIN_W = 1920, TIN_H = 1080, TOUT = 224;

// The processor with the tensor as its last stage (it also white-balances
// and gamma-maps, as in the processor case).
run_fn make_tensor_processor_ours() {
  using namespace Lumora;
  auto st = std::make_shared<processor_state>();
  const tensor_params_t p = imagenet_f32();
  if (st->proc.set_tensor_output(&p) != 0) return {};
  const frame_params_t out_params{{TOUT, TOUT}, 0, 0, LUMORA_FORMAT_RGB8_PLANAR};
  return processor_run(st, planar_params(TIN_W, TIN_H), out_params, 0);
}

#ifdef LUMORA_BENCH_OPENCV
// The peers read the frame as a user has it: interleaved 8-bit pixels.
cv::Mat interleaved_frame(const uint8_t* in, int w, int h) {
  return cv::Mat(h, w, CV_8UC3, const_cast<uint8_t*>(in), 3 * w);
}

#endif

#ifdef LUMORA_BENCH_OPENCV_DNN
// dnn::blobFromImage (bilinear resize, mean subtracted, scaled by 1/255),
// then the division by std users add, plane by plane of the NCHW blob.
run_fn make_tensor_blob_opencv() {
  auto blob = std::make_shared<cv::Mat>();
  return [blob](const uint8_t* in, uint8_t*) {
    const cv::Scalar mean(255 * kMean[0], 255 * kMean[1], 255 * kMean[2]);
    cv::dnn::blobFromImage(interleaved_frame(in, TIN_W, TIN_H), *blob, 1.0 / 255,
                           cv::Size(TOUT, TOUT), mean, false, false, CV_32F);
    for (int c = 0; c < 3; ++c) {
      cv::Mat plane(TOUT, TOUT, CV_32F, blob->ptr<float>(0, c));
      plane /= kStd[c];
    }
  };
}
#endif

#ifdef LUMORA_BENCH_OPENCV

// resize INTER_AREA, convertTo float / 255, subtract the mean, divide by
// std, split into the tensor's planes.
run_fn make_tensor_area_opencv() {
  struct mats {
    cv::Mat small, f;
  };
  auto m = std::make_shared<mats>();
  return [m](const uint8_t* in, uint8_t* out) {
    cv::resize(interleaved_frame(in, TIN_W, TIN_H), m->small, cv::Size(TOUT, TOUT), 0, 0,
               cv::INTER_AREA);
    m->small.convertTo(m->f, CV_32F, 1.0 / 255);
    cv::subtract(m->f, cv::Scalar(kMean[0], kMean[1], kMean[2]), m->f);
    cv::divide(m->f, cv::Scalar(kStd[0], kStd[1], kStd[2]), m->f);
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c)
      planes.emplace_back(TOUT, TOUT, CV_32F, out + size_t{4} * c * TOUT * TOUT);
    cv::split(m->f, planes);
  };
}
#endif

bench_case tensor_processor_case() {
  bench_case c{"14 tensor 1920x1080->224x224 f32 CHW normalized",
               planar_bytes(TIN_W, TIN_H),
               size_t{12} * TOUT * TOUT,
               {{"ours", make_tensor_processor_ours}}};
#ifdef LUMORA_BENCH_OPENCV_DNN
  c.impls.push_back({"OpenCV blob", make_tensor_blob_opencv});
#endif
#ifdef LUMORA_BENCH_OPENCV
  c.impls.push_back({"OpenCV area", make_tensor_area_opencv});
#endif
  return c;
}

// ---- Frames as users hand them over: packed RGB888 rows (a row every
// width pixels) to three 224x224 planes, beside the same scaling from
// aligned planes, so the table gives what the packed rows cost. ----

constexpr int PK_OUT = 224;

// The processor reading the rows in place, with the edge users get.
run_fn make_packed_ours(int w, int h) {
  auto st = std::make_shared<processor_state>();
  st->proc.set_edge(Lumora::scaler_edge::extend);
  const Lumora::frame_params_t in_params{{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                                         static_cast<uint32_t>(w),
                                         static_cast<uint32_t>(h),
                                         Lumora::LUMORA_FORMAT_RGB888};
  return processor_run(st, in_params, planar_params(PK_OUT, PK_OUT), 0);
}

// zebScalerStaged on each plane: the processor takes planes within 16x only.
run_fn make_planes_ours(int w, int h) {
  const run_fn scale = make_ours({w, h, PK_OUT, PK_OUT, filter_t::AREA});
  if (!scale) return {};
  const size_t in_plane = planar_bytes(w, h) / 3, out_plane = planar_bytes(PK_OUT, PK_OUT) / 3;
  return [scale, in_plane, out_plane](const uint8_t* in, uint8_t* out) {
    for (size_t p = 0; p < 3; ++p) scale(in + p * in_plane, out + p * out_plane);
  };
}

#ifdef LUMORA_BENCH_OPENCV
// resize of the packed frame, then split into the planes.
run_fn make_packed_opencv(int w, int h, int interp) {
  auto small = std::make_shared<cv::Mat>();
  return [small, w, h, interp](const uint8_t* in, uint8_t* out) {
    cv::resize(interleaved_frame(in, w, h), *small, cv::Size(PK_OUT, PK_OUT), 0, 0, interp);
    cv::split(*small, plane_mats(out, PK_OUT, PK_OUT).data());
  };
}
#endif

// The input buffers hold the planes, the larger layout; the packed frame is
// their first 3 w h bytes.
bench_case packed_case(const char* name, int w, int h) {
  bench_case c{name,
               planar_bytes(w, h),
               planar_bytes(PK_OUT, PK_OUT),
               {{"ours", [w, h] { return make_packed_ours(w, h); }},
                {"ours planes", [w, h] { return make_planes_ours(w, h); }}}};
#ifdef LUMORA_BENCH_OPENCV
  c.impls.push_back({"OpenCV area", [w, h] { return make_packed_opencv(w, h, cv::INTER_AREA); }});
  c.impls.push_back(
      {"OpenCV linear", [w, h] { return make_packed_opencv(w, h, cv::INTER_LINEAR); }});
#endif
  return c;
}

// ---- The case table ----

std::vector<bench_case> all_cases() {
  std::vector<bench_case> cases = {
      plane_case("1 1920x1080->640x360", {1920, 1080, 640, 360, filter_t::AREA}),
      plane_case("2 1920x1080->1280x720", {1920, 1080, 1280, 720, filter_t::AREA}),
      plane_case("3 3840x2160->1920x1080", {3840, 2160, 1920, 1080, filter_t::AREA}),
      plane_case("4 1280x720->1920x1080 bilinear", {1280, 720, 1920, 1080, filter_t::BILINEAR}),
      plane_case("4 1280x720->1920x1080 cubic", {1280, 720, 1920, 1080, filter_t::CUBIC}),
      plane_case("5 640x480->1280x960 bilinear", {640, 480, 1280, 960, filter_t::BILINEAR}),
      plane_case("5 640x480->1280x960 cubic", {640, 480, 1280, 960, filter_t::CUBIC}),
      plane_case("6 1920x1080->1920x1080", {1920, 1080, 1920, 1080, filter_t::COPY}),
      plane_case("7 4000x3000->300x300", {4000, 3000, 300, 300, filter_t::AREA}),
      plane_case("9 3840x2160->224x224", {3840, 2160, 224, 224, filter_t::AREA}),
      plane_case("10 4000x3000->224x224", {4000, 3000, 224, 224, filter_t::AREA}),
      processor_case(),
      convert_case(),
      camera_case(),
      tensor_stage_case("13 tensor stage 224x224x3 u8->f32 CHW", 224),
      tensor_stage_case("13 tensor stage 640x640x3 u8->f32 CHW", 640),
      tensor_processor_case(),
      packed_case("15 packed RGB888 3840x2160->224x224 planar", 3840, 2160),
      packed_case("15 packed RGB888 1920x1080->224x224 planar", 1920, 1080),
  };
  for (bench_case& c : cases) {
    const size_t in = c.in_bytes, out = c.out_bytes;
    c.impls.insert(c.impls.begin() + 1, {"bound", [in, out] { return make_bound(in, out); }});
  }
  return cases;
}

const std::vector<bench_case>& cases() {
  static const std::vector<bench_case> table = all_cases();
  return table;
}

// Collects the real time per iteration of every benchmark, by name: the
// median when it ran with repetitions (--benchmark_repetitions=N), which
// steadies the tables on a shared machine.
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

std::string bench_name(const bench_case& c, const char* library, cache_mode m) {
  return c.name + "/" + library + "/" + mode_name(m);
}

void register_all() {
  for (const cache_mode m : {cache_mode::HOT, cache_mode::COLD})
    for (const bench_case& c : cases())
      for (const impl_t& impl : c.impls)
        benchmark::RegisterBenchmark(
            bench_name(c, impl.library, m).c_str(),
            [&c, &impl, m](benchmark::State& s) { run_benchmark(s, c, impl, m); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

// One table per mode: every library that ran, its time and peer / ours.
void print_table(const std::map<std::string, double>& t, cache_mode m) {
  std::vector<const char*> libs;
  for (const bench_case& c : cases())
    for (const impl_t& impl : c.impls)
      if (std::strcmp(impl.library, "ours") != 0 &&
          std::none_of(libs.begin(), libs.end(),
                       [&](const char* l) { return !std::strcmp(l, impl.library); }))
        libs.push_back(impl.library);
  bool header = false;
  for (const bench_case& c : cases()) {
    const auto ours = t.find(bench_name(c, "ours", m));
    if (ours == t.end()) continue;
    if (!header) {
      std::printf("\n%s\n| case | ours ms |", mode_name(m));
      for (const char* l : libs) std::printf(" %s ms (ratio) |", l);
      std::printf("\n|---|---:|");
      for (size_t i = 0; i < libs.size(); ++i) std::printf("---:|");
      std::printf("\n");
      header = true;
    }
    std::printf("| %s | %.3f |", c.name.c_str(), ours->second);
    for (const char* l : libs) {
      const auto peer = t.find(bench_name(c, l, m));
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
    std::printf("peers not built in: %s (./dev bench-setup installs them)\n",
                LUMORA_BENCH_MISSING_PEERS);
  register_all();
  benchmark::Initialize(&argc, argv);
  collecting_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter.times(), cache_mode::HOT);
  print_table(reporter.times(), cache_mode::COLD);
  benchmark::Shutdown();
  return 0;
}
