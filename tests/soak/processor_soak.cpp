// A soak run of RgbPlanarProcessor. Several host threads drive processors
// that share one pool, with random geometries, rotations, inputs (planes, or
// RGB888 rows at any address), outputs (planes, RGB888, network tensors),
// edges and colour tables, deliberately failing frames, and term or
// destruction while a frame is in flight or from inside its callback.
// Every output is checked against the free functions composed by hand,
// every frame status against the failure the frame was given, and every
// accepted frame must get exactly one callback.
//
//   processor_soak [--seconds N] [--seed S] [--report N] [--hosts N]
//                  [--processors N] [--pool-threads N]
//
// Prints frames, failures and memory every report period (seconds) and a
// summary at the end; exits 1 when anything did not match.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "post_proc/frame_scaler.h"
#include "post_proc/gamma_correction.h"
#include "post_proc/plane_test_utils.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "post_proc/tensor.h"
#include "post_proc/white_balance.h"
#include "support/guarded_buffer.h"
#include "utils/aligned_buffer.h"
#include "utils/threading/threadpool.h"
#include "utils/vector/vector_size.h"

using namespace Lumora;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr auto CALLBACK_TIMEOUT = std::chrono::seconds(20);

struct options {
  double seconds = 30;
  uint64_t seed = 1;
  double report = 60;
  int hosts = 4;
  int processors = 3;  // per host
  int pool_threads = 3;
};

// What a frame is given to make it fail, and what then must come back.
enum class fault {
  none,
  input_format,    // a Bayer input: status 1
  output_format,   // LUMORA_FORMAT_MAX: status 1
  tiny_output,     // 2x3, below the scaler's limits: status 1
  input_stride,    // planes: not a multiple of 128; RGB888: below the width; status 3
  output_stride,   // below the width: status 2 (the final copy's)
  misaligned_dst,  // process refuses with 1, no callback
  misaligned_src,  // planes only: process refuses with 2, no callback
  count
};

// What the host does with the processor around the frame.
enum class lifecycle { keep, term_after_submit, destroy_after_submit, term_in_callback, count };

using guarded = lumora_test::canary_block;
using lumora_test::CANARY;

struct frame_plan {
  int in_w = 0, in_h = 0, out_w = 0, out_h = 0, degrees = 0;
  scaler_edge edge = scaler_edge::compliant;
  fault kind = fault::none;
  lifecycle life = lifecycle::keep;
  frame_params_t in_params{}, out_params{};
  white_balance_params_t wb[3]{};
  gamma_correction_params_t gamma[3]{};
  bool packed_in = false;  // RGB888 rows, read from src_offset on
  int src_offset = 0;
  bool tensor = false;  // the tensor output instead of the planes or RGB888
  tensor_params_t tensor_params{};
  int expected_submit = 0;
  int expected_status = 0;
  std::unique_ptr<guarded> src, dst;

  bool turned() const { return degrees % 180 != 0; }
  int scaled_w() const { return turned() ? out_h : out_w; }
  int scaled_h() const { return turned() ? out_w : out_h; }
  bool packed() const { return out_params.format == LUMORA_FORMAT_RGB888; }
};

uint32_t vector_pitch(int x) { return zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(x)); }
uint32_t u(int x) { return static_cast<uint32_t>(x); }

struct totals {
  std::atomic<uint64_t> accepted{0}, packed_inputs{0}, tensors{0}, refused{0}, failed_frames{0};
  std::atomic<uint64_t> refused_geometries{0};
  std::atomic<uint64_t> terms_in_flight{0}, destroys_in_flight{0}, terms_in_callback{0};
  std::atomic<uint64_t> mismatches{0}, wrong_status{0}, lost{0}, doubled{0};
};

totals g_totals;
std::mutex g_print;

void report_problem(const std::string& what, const frame_plan& f) {
  std::lock_guard<std::mutex> lock(g_print);
  static int printed = 0;
  if (++printed > 20) return;
  std::fprintf(stderr,
               "PROBLEM %s: %dx%d%s -> %dx%d, %d deg, format %d, tensor %d, edge %d, fault %d, "
               "life %d\n",
               what.c_str(), f.in_w, f.in_h, f.packed_in ? " RGB888" : "", f.out_w, f.out_h,
               f.degrees, int{f.out_params.format}, f.tensor ? int(f.tensor_params.dtype) : -1,
               int(f.edge), int(f.kind), int(f.life));
}

// The frame's planes composed from the free functions: RGB888 input split
// into planes (rgb_packed_to_rgb_planar) and scaled by zebScalerStaged (the
// planar frame scaler's bytes, and shrinks beyond 16x), planes scaled by
// frame_scaler, both with the frame's edge; then white-balanced and
// gamma-corrected in place and read through the rotation: three planes of
// out_w x out_h, rows packed.
std::vector<uint8_t> composed_planes(frame_plan& f) {
  const int sw = f.scaled_w(), sh = f.scaled_h();
  const int ss = static_cast<int>(vector_pitch(sw));
  AlignedBuffer<unsigned char> scaled, unpacked;
  if (scaled.resize(size_t{3} * ss * sh, 128) != 0) std::abort();
  uint8_t* in = f.src->data();
  uint32_t in_pitch = f.in_params.stride, in_lines = f.in_params.num_scanlines;
  if (f.packed_in) {
    in_pitch = vector_pitch(f.in_w);
    in_lines = u(f.in_h);
    const frame_params_t planar{
        {u(f.in_w), u(f.in_h)}, in_pitch, in_lines, LUMORA_FORMAT_RGB8_PLANAR};
    if (unpacked.resize(size_t{3} * in_pitch * in_lines, 128) != 0 ||
        rgb_packed_to_rgb_planar(f.in_w, f.in_h, static_cast<int>(3 * f.in_params.stride),
                                 static_cast<int>(in_pitch), f.src->data() + f.src_offset,
                                 RgbPlanarPtrs(unpacked.get(), planar)) != 0)
      std::abort();
    in = unpacked.get();
  }
  std::vector<uint8_t> planes(size_t{3} * u(f.out_w) * u(f.out_h));
  const Rotate rot = degrees_to_rotate_direction(f.degrees);
  for (int k = 0; k < 3; ++k) {
    uint8_t* from = in + size_t{u(k)} * in_pitch * in_lines;
    uint8_t* plane = scaled.get() + size_t{u(k)} * ss * sh;
    const bool scaled_ok =
        f.packed_in ? zebScalerStaged(f.in_w, f.in_h, from, in_pitch, sw, sh, plane, u(ss), nullptr,
                                      scaler_edge_options(f.edge), nullptr, 0) == res_OK
                    : frame_scaler(f.in_w, f.in_h, sw, sh, static_cast<int>(in_pitch), ss, from,
                                   plane, nullptr, size_t{1} << 30, f.edge) == 0;
    if (!scaled_ok || white_balance(sw, sh, ss, ss, f.wb[k], plane, plane) != 0 ||
        gamma_correction(sw, sh, ss, ss, f.gamma[k], plane, plane) != 0)
      std::abort();  // the plan only asks for what the free functions accept
    uint8_t* out = planes.data() + size_t{u(k)} * u(f.out_w) * u(f.out_h);
    for (int y = 0; y < f.out_h; ++y)
      for (int x = 0; x < f.out_w; ++x) {
        const auto [sx, sy] = lumora_test::rotated_source(rot, x, y, sw, sh);
        out[size_t{u(y)} * u(f.out_w) + u(x)] = plane[size_t{u(sy)} * ss + u(sx)];
      }
  }
  return planes;
}

// The whole output block as the frame must leave it: the composed planes in
// the output's layout, or their tensor (planes_to_tensor). Bytes no element
// lands on keep the canary.
std::vector<uint8_t> expected_output(frame_plan& f) {
  const std::vector<uint8_t> planes = composed_planes(f);
  std::vector<uint8_t> out(f.dst->size(), CANARY);
  const size_t plane_bytes = size_t{u(f.out_w)} * u(f.out_h);
  if (f.tensor) {
    const uint8_t* p[3] = {planes.data(), planes.data() + plane_bytes,
                           planes.data() + 2 * plane_bytes};
    std::vector<float> aligned((out.size() + 3) / 4);  // the element size's alignment
    std::memcpy(aligned.data(), out.data(), out.size());
    if (planes_to_tensor(p, f.out_w, f.out_w, f.out_h, f.tensor_params, aligned.data()) != 0)
      std::abort();
    std::memcpy(out.data(), aligned.data(), out.size());
    return out;
  }
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < f.out_h; ++y)
      for (int x = 0; x < f.out_w; ++x) {
        const size_t o =
            f.packed()
                ? size_t{3} * (size_t{u(y)} * f.out_params.stride + u(x)) + u(k)
                : (size_t{u(k)} * f.out_params.num_scanlines + u(y)) * f.out_params.stride + u(x);
        out[o] = planes[u(k) * plane_bytes + size_t{u(y)} * u(f.out_w) + u(x)];
      }
  return out;
}

// One processor with its completion record, driven by one host thread.
struct lane {
  std::unique_ptr<RgbPlanarProcessor> proc = std::make_unique<RgbPlanarProcessor>();
  RgbPlanarProcessor* current = nullptr;  // what the callback reads; set before each hand-off
  out_buf_done_clbk_info_t info{};
  std::mutex m;
  std::condition_variable cv;
  uint64_t submitted = 0;  // accepted frames
  uint64_t callbacks = 0;
  int status_seen = 0;
  void* dst_seen = nullptr;
  bool term_in_callback = false;
  std::unique_ptr<frame_plan> outstanding;

  static int on_done(void* ctx, void* out_buf) {
    auto* l = static_cast<lane*>(ctx);
    const int status = l->current->frame_status();
    if (l->term_in_callback) l->current->term();
    {
      std::lock_guard<std::mutex> lock(l->m);
      ++l->callbacks;
      l->status_seen = status;
      l->dst_seen = out_buf;
    }
    l->cv.notify_all();
    return 0;
  }
};

class host {
 public:
  host(ThreadPool& pool, int processors, uint64_t seed) : pool_(pool), rng_(seed) {
    for (int i = 0; i < processors; ++i) {
      lanes_.push_back(std::make_unique<lane>());
      lane& l = *lanes_.back();
      l.info = {OutBufDoneCaller::TERM_CALLER, &l, &lane::on_done};
    }
  }

  void run(clock_type::time_point deadline) {
    while (clock_type::now() < deadline) {
      lane& l = *lanes_[pick(0, static_cast<int>(lanes_.size()) - 1)];
      finish(l);
      submit(l);
    }
    for (auto& l : lanes_) finish(*l);
  }

  // After the pool went idle: no callback came late or twice.
  void final_check() {
    for (auto& l : lanes_) {
      std::lock_guard<std::mutex> lock(l->m);
      if (l->callbacks != l->submitted) g_totals.doubled.fetch_add(1);
    }
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool one_in(int n) { return pick(1, n) == 1; }

  // A geometry within the scaler's ratios most of the time; the rest is
  // refused by the scaler (status 1), which the plan learns from the query.
  std::unique_ptr<frame_plan> plan() {
    auto f = std::make_unique<frame_plan>();
    f->in_w = pick(4, 1300);
    f->in_h = pick(4, 800);
    const int degrees[] = {0, 90, 180, 270, 360};
    f->degrees = degrees[pick(0, 4)];
    // Shrinks to about 11x, or 45x for RGB888 input (which is served beyond
    // 16x), zooms to about 5.7x.
    f->packed_in = one_in(3);
    const int shrink = f->packed_in ? -5500 : -3500;
    const auto side = [&](int in) {
      return std::clamp(static_cast<int>(in * std::exp2(pick(shrink, 2500) / 1000.0)), 4, 700);
    };
    const int sw = side(f->in_w), sh = side(f->in_h);
    f->out_w = f->turned() ? sh : sw;
    f->out_h = f->turned() ? sw : sh;
    f->edge = one_in(2) ? scaler_edge::extend : scaler_edge::compliant;
    f->kind = one_in(4) ? static_cast<fault>(pick(1, int(fault::count) - 1)) : fault::none;
    f->life =
        one_in(8) ? static_cast<lifecycle>(pick(1, int(lifecycle::count) - 1)) : lifecycle::keep;
    // Another format's src must be aligned.
    f->src_offset = f->packed_in && f->kind != fault::input_format ? pick(0, 127) : 0;
    if (f->packed_in && f->kind == fault::misaligned_src) f->kind = fault::none;  // any address
    f->tensor = one_in(4);
    // A tensor has no format or stride of its own to spoil, and needs only
    // its element's alignment.
    if (f->tensor && (f->kind == fault::output_format || f->kind == fault::output_stride ||
                      f->kind == fault::misaligned_dst))
      f->kind = fault::none;
    if (f->kind == fault::tiny_output) {
      f->out_w = 2;
      f->out_h = 3;
    }
    for (int k = 0; k < 3; ++k) {
      f->wb[k] = {static_cast<uint8_t>(pick(0, 40)), static_cast<uint8_t>(pick(0, 40)),
                  static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 7))};
      for (int i = 0; i < 256; ++i) f->gamma[k].lut[i] = static_cast<uint8_t>(pick(0, 255));
    }
    const lumora_format_t out_format = one_in(2) ? LUMORA_FORMAT_RGB888 : LUMORA_FORMAT_RGB8_PLANAR;
    f->in_params = f->packed_in ? frame_params_t{{u(f->in_w), u(f->in_h)},
                                                 u(f->in_w + pick(0, 5)),
                                                 u(f->in_h),
                                                 LUMORA_FORMAT_RGB888}
                                : frame_params_t{{u(f->in_w), u(f->in_h)},
                                                 vector_pitch(f->in_w) + 128 * u(pick(0, 1)),
                                                 u(f->in_h + pick(0, 3)),
                                                 LUMORA_FORMAT_RGB8_PLANAR};
    const uint32_t in_stride = f->in_params.stride;
    f->out_params = {
        {u(f->out_w), u(f->out_h)}, u(f->out_w + pick(0, 7)), u(f->out_h + pick(0, 2)), out_format};
    switch (f->kind) {
      case fault::input_format: f->in_params.format = LUMORA_FORMAT_BAYER_GRBG; break;
      case fault::output_format: f->out_params.format = LUMORA_FORMAT_MAX; break;
      case fault::input_stride:
        f->in_params.stride = f->packed_in ? u(f->in_w - pick(1, 3)) : in_stride - 64;
        break;
      case fault::output_stride: f->out_params.stride = u(f->out_w - pick(1, 3)); break;
      case fault::misaligned_dst: f->expected_submit = 1; break;
      case fault::misaligned_src: f->expected_submit = 2; break;
      default: break;
    }
    size_t scratch = 0, alignment = 0;
    const bool geometry_ok =
        f->packed_in
            ? zebScalerStaged(f->in_w, f->in_h, nullptr, vector_pitch(f->in_w), f->scaled_w(),
                              f->scaled_h(), nullptr, vector_pitch(f->scaled_w()), nullptr,
                              scaler_edge_options(f->edge), nullptr, 0) >= 0
            : frame_scaler_get_scratch_params(f->in_w, f->in_h, f->scaled_w(), f->scaled_h(),
                                              static_cast<int>(f->in_params.stride),
                                              static_cast<int>(vector_pitch(f->scaled_w())),
                                              scratch, alignment, f->edge) == 0;
    if (!geometry_ok) g_totals.refused_geometries.fetch_add(1);
    const bool formats_ok = f->kind != fault::input_format && f->kind != fault::output_format;
    if (!formats_ok || !geometry_ok || f->kind == fault::tiny_output)
      f->expected_status = 1;
    else if (f->kind == fault::input_stride)
      f->expected_status = 3;
    else if (f->kind == fault::output_stride)
      f->expected_status = 2;
    // The input stride fault keeps the buffer of the stride before it.
    const size_t in_bytes =
        f->packed_in ? size_t{3} * in_stride * f->in_params.num_scanlines + u(f->src_offset)
                     : size_t{3} * in_stride * f->in_params.num_scanlines;
    if (f->tensor) f->tensor_params = random_tensor(f->out_w, f->out_h);
    const size_t out_bytes = f->tensor ? tensor_geometry(f->tensor_params, f->out_w, f->out_h).bytes
                             : f->packed() || f->kind == fault::output_format
                                 ? size_t{3} * f->out_params.stride * u(f->out_h)
                                 : size_t{3} * f->out_params.stride * f->out_params.num_scanlines;
    f->src = std::make_unique<guarded>(in_bytes);
    f->dst = std::make_unique<guarded>(out_bytes);
    uint8_t* s = f->src->data();
    for (size_t i = 0; i < in_bytes; i += 8) {
      const uint64_t v = rng_();
      std::memcpy(s + i, &v, std::min<size_t>(8, in_bytes - i));
    }
    return f;
  }

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }

  // Any element type and layout, either channel order, packed or padded rows
  // and planes.
  tensor_params_t random_tensor(int w, int h) {
    tensor_params_t t;
    t.dtype = static_cast<tensor_dtype>(pick(0, 3));
    t.layout = one_in(2) ? tensor_layout::chw : tensor_layout::hwc;
    t.bgr = one_in(2);
    for (int c = 0; c < 3; ++c) {
      t.mean[c] = uniform(0.0f, 1.0f);
      t.std[c] = uniform(0.05f, 1.0f);
    }
    t.quantize = t.dtype == tensor_dtype::u8 && one_in(2);
    t.qscale = uniform(0.004f, 0.05f);
    t.zero_point = t.dtype == tensor_dtype::i8 ? pick(-128, 127) : pick(0, 255);
    if (one_in(2)) {
      const size_t e = tensor_element_size(t.dtype);
      const size_t row = t.layout == tensor_layout::chw ? u(w) : 3 * size_t{u(w)};
      t.row_stride = (row + u(pick(0, 9))) * e;
      if (t.layout == tensor_layout::chw) t.plane_stride = t.row_stride * u(h + pick(0, 2));
    }
    return t;
  }

  void submit(lane& l) {
    std::unique_ptr<frame_plan> f = plan();
    l.current = l.proc.get();
    if (l.proc->init(&pool_, l.info, f->wb, f->gamma) != 0) std::abort();
    l.proc->set_edge(f->edge);
    if (l.proc->set_tensor_output(f->tensor ? &f->tensor_params : nullptr) != 0) std::abort();
    l.term_in_callback = f->life == lifecycle::term_in_callback;
    uint8_t* dst = f->dst->data() + (f->kind == fault::misaligned_dst ? 64 : 0);
    uint8_t* src = f->src->data() + f->src_offset + (f->kind == fault::misaligned_src ? 64 : 0);
    const int r = l.proc->process(dst, src, f->in_params, f->out_params, {f->degrees});
    if (r != f->expected_submit) {
      g_totals.wrong_status.fetch_add(1);
      report_problem("process returned " + std::to_string(r), *f);
    }
    if (r != 0) {
      g_totals.refused.fetch_add(1);
      if (!f->dst->holds(std::vector<uint8_t>(f->dst->size(), CANARY))) {
        g_totals.mismatches.fetch_add(1);
        report_problem("a refused frame wrote its output", *f);
      }
      return;
    }
    ++l.submitted;
    g_totals.accepted.fetch_add(1);
    if (f->tensor) g_totals.tensors.fetch_add(1);
    if (f->packed_in) g_totals.packed_inputs.fetch_add(1);
    if (f->life == lifecycle::term_after_submit) {
      l.proc->term();
      g_totals.terms_in_flight.fetch_add(1);
      expect_done(l, *f, "term returned before the frame's callback");
    } else if (f->life == lifecycle::destroy_after_submit) {
      l.proc.reset();
      g_totals.destroys_in_flight.fetch_add(1);
      expect_done(l, *f, "destruction returned before the frame's callback");
      l.proc = std::make_unique<RgbPlanarProcessor>();
      l.current = nullptr;  // the new one may have the old one's address
    } else if (f->life == lifecycle::term_in_callback) {
      g_totals.terms_in_callback.fetch_add(1);
    }
    l.outstanding = std::move(f);
  }

  void expect_done(lane& l, const frame_plan& f, const char* what) {
    std::lock_guard<std::mutex> lock(l.m);
    if (l.callbacks != l.submitted) {
      g_totals.lost.fetch_add(1);
      report_problem(what, f);
    }
  }

  // Waits for the lane's outstanding frame's callback and checks it.
  void finish(lane& l) {
    if (!l.outstanding) return;
    std::unique_ptr<frame_plan> f = std::move(l.outstanding);
    int status = 0;
    void* dst_seen = nullptr;
    {
      std::unique_lock<std::mutex> lock(l.m);
      if (!l.cv.wait_for(lock, CALLBACK_TIMEOUT, [&] { return l.callbacks >= l.submitted; })) {
        // The frame may still write into buffers that cannot be kept: stop.
        report_problem("no callback", *f);
        std::fflush(stderr);
        std::_Exit(1);
      }
      if (l.callbacks > l.submitted) {
        g_totals.doubled.fetch_add(1);
        report_problem("more than one callback", *f);
        l.callbacks = l.submitted;
      }
      status = l.status_seen;
      dst_seen = l.dst_seen;
    }
    if (f->expected_status != 0) g_totals.failed_frames.fetch_add(1);
    const bool still_bound = l.current == l.proc.get();
    if (status != f->expected_status ||
        (still_bound && l.proc->frame_status() != f->expected_status)) {
      g_totals.wrong_status.fetch_add(1);
      report_problem(
          "status " + std::to_string(status) + ", expected " + std::to_string(f->expected_status),
          *f);
    }
    if (dst_seen != f->dst->data()) {
      g_totals.mismatches.fetch_add(1);
      report_problem("the callback got another buffer", *f);
    }
    const bool ok = f->expected_status == 0
                        ? f->dst->holds(expected_output(*f))
                        : f->dst->holds(std::vector<uint8_t>(f->dst->size(), CANARY));
    if (!ok) {
      g_totals.mismatches.fetch_add(1);
      report_problem(f->expected_status == 0 ? "output differs from the composition"
                                             : "a failed frame wrote its output",
                     *f);
    }
  }

  ThreadPool& pool_;
  std::mt19937_64 rng_;
  std::vector<std::unique_ptr<lane>> lanes_;
};

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

void print_line(double elapsed) {
  std::lock_guard<std::mutex> lock(g_print);
  std::printf(
      "%7.1f s: %llu frames (%llu from RGB888, %llu tensors; %llu failing as planned, %llu refused "
      "geometries), "
      "%llu refused "
      "submissions, in flight: %llu terms %llu destructions, %llu terms in callbacks; "
      "mismatches %llu, wrong status %llu, lost %llu, doubled %llu; rss %ld KiB, peak %ld KiB\n",
      elapsed, (unsigned long long)g_totals.accepted, (unsigned long long)g_totals.packed_inputs,
      (unsigned long long)g_totals.tensors, (unsigned long long)g_totals.failed_frames,
      (unsigned long long)g_totals.refused_geometries, (unsigned long long)g_totals.refused,
      (unsigned long long)g_totals.terms_in_flight, (unsigned long long)g_totals.destroys_in_flight,
      (unsigned long long)g_totals.terms_in_callback, (unsigned long long)g_totals.mismatches,
      (unsigned long long)g_totals.wrong_status, (unsigned long long)g_totals.lost,
      (unsigned long long)g_totals.doubled, status_kib("VmRSS:"), status_kib("VmHWM:"));
  std::fflush(stdout);
}

bool parse(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    const char* v = argv[++i];
    const double x = std::strtod(v, &end);
    if (*v == '\0' || *end != '\0' || !(x > 0) || x > 1e7) return false;
    if (a == "--seconds")
      o.seconds = x;
    else if (a == "--report")
      o.report = x;
    else if (a == "--seed")
      o.seed = static_cast<uint64_t>(x);
    else if (a == "--hosts" && x <= 64)
      o.hosts = static_cast<int>(x);
    else if (a == "--processors" && x <= 64)
      o.processors = static_cast<int>(x);
    else if (a == "--pool-threads" && x <= 64)
      o.pool_threads = static_cast<int>(x);
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: processor_soak [--seconds N] [--seed S] [--report N] [--hosts N] "
                 "[--processors N] [--pool-threads N] (positive numbers; counts up to 64)\n");
    return 2;
  }
  std::printf("soak: %.0f s, seed %llu, %d host threads x %d processors on a pool of %d threads\n",
              o.seconds, (unsigned long long)o.seed, o.hosts, o.processors, o.pool_threads);
  ThreadPool pool(static_cast<size_t>(o.pool_threads));
  const auto start = clock_type::now();
  const auto deadline = start + std::chrono::duration_cast<clock_type::duration>(
                                    std::chrono::duration<double>(o.seconds));
  std::vector<std::unique_ptr<host>> hosts;
  std::vector<std::thread> threads;
  for (int i = 0; i < o.hosts; ++i) {
    hosts.push_back(std::make_unique<host>(pool, o.processors, o.seed * 1000003u + u(i)));
    threads.emplace_back([&h = *hosts.back(), deadline] { h.run(deadline); });
  }
  const auto period =
      std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(o.report));
  for (auto next = start + period; next < deadline; next += period) {
    std::this_thread::sleep_until(next);
    print_line(std::chrono::duration<double>(clock_type::now() - start).count());
  }
  for (std::thread& t : threads) t.join();
  if (pool.wait() != 0) return 1;
  for (auto& h : hosts) h->final_check();
  hosts.clear();  // the processors, after their last frames
  print_line(std::chrono::duration<double>(clock_type::now() - start).count());
  const bool clean = g_totals.mismatches == 0 && g_totals.wrong_status == 0 && g_totals.lost == 0 &&
                     g_totals.doubled == 0 && g_totals.accepted > 0;
  std::printf("%s\n", clean ? "soak: clean" : "soak: FAILED");
  return clean ? 0 : 1;
}
