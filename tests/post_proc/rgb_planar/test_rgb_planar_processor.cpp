/*
 * Pushes patterned frames through an RgbPlanarProcessor on a thread pool and compares the output
 * bytes with a per-pixel reference. A test_frame owns one frame's buffers and computes the
 * reference by scaling, white balance, gamma and rotation, while a callback_log records what the
 * completion callback saw. The fixture binds pool, callback record and tables with init. Tests
 * then call process, wait for the pool and only then read the log and the output. A nonzero result
 * from process means the frame was refused and no callback comes; a frame that fails after being
 * accepted reports through frame_status and still gets its callback. The later tests cover term,
 * destruction and several processors on one pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "post_proc/frame_scaler.h"
#include "post_proc/plane_test_utils.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "support/guard_pages.h"
#include "utils/threading/threadpool.h"

using namespace Lumora;
using lumora_test::canary_block;
using lumora_test::pattern_byte;
using lumora_test::round_up_128;

namespace {

// The output size is given after rotation, so at 90 and 270 degrees the scaler's target has width
// and height swapped: 100x50 at 90 degrees is scaled to 50x100 first.
struct frame_shape {
  int out_w, out_h;
  int degrees;
  lumora_format_t out_format;
  int in_w = 0, in_h = 0;  // 0: the scaled frame's size (no scaling)
  scaler_edge edge = scaler_edge::compliant;
};

// Each plane gets different parameters, so a mix-up of planes or of their parameters changes the
// output.
const white_balance_params_t WB[3] = {{4, 3, 150, 7}, {0, 10, 128, 7}, {20, 0, 255, 7}};

// Each k gives another table, so a plane sent through the wrong table, or through the table of an
// earlier init, shows up in the comparison.
gamma_correction_params_t gamma_table(int k) {
  gamma_correction_params_t t;
  for (int i = 0; i < 256; ++i) t.lut[i] = pattern_byte(i, 1000, k);
  return t;
}

// The product is clamped to 255 before the add and the sum is clamped again. With gain 255, shift
// 7 and a difference of 200, 200 * 255 = 51000, shifted to 398, becomes 255 before p.add comes in.
// Inputs below p.sub count as 0, so the shift never sees a negative value.
int wb_formula(int x, const white_balance_params_t& p) {
  return std::min(255, std::min(255, (std::max(x - p.sub, 0) * p.gain) >> (p.shift & 7)) + p.add);
}

// One frame's buffers and descriptions, with the expected output computed
// pixel by pixel.
class test_frame {
 public:
  explicit test_frame(const frame_shape& s) : shape_(s) {
    rot_ = degrees_to_rotate_direction(s.degrees);
    // A quarter turn swaps the axes, so the scaler must aim at the turned size; 0 and 180 degrees
    // keep it.
    const bool turned = rot_ == Rotate::CW_90 || rot_ == Rotate::CW_270;
    scaled_w_ = turned ? s.out_h : s.out_w;
    scaled_h_ = turned ? s.out_w : s.out_h;
    in_w_ = s.in_w ? s.in_w : scaled_w_;
    in_h_ = s.in_h ? s.in_h : scaled_h_;
    // The input stride stays a multiple of 128, which the scaler needs, but is one block wider
    // than necessary, and three spare rows follow each plane. A 50x100 input gets stride 256 and
    // 103 scanlines, so code that takes the width or height for the stride or scanline count reads
    // the wrong samples.
    in_params = {{u(in_w_), u(in_h_)},
                 u(round_up_128(in_w_) + 128),
                 u(in_h_ + 3),
                 LUMORA_FORMAT_RGB8_PLANAR};
    const bool packed = s.out_format == LUMORA_FORMAT_RGB888;
    // The stride counts pixels for packed output and bytes for planar output. The five extra
    // columns and two extra rows are padding that must keep its canary bytes.
    out_params = {{u(s.out_w), u(s.out_h)}, u(s.out_w + 5), u(s.out_h + 2), s.out_format};
    in_.emplace_back(size_t{3} * in_params.stride * in_params.num_scanlines);
    // Packed output is allocated for out_h rows alone, without the two spare scanlines, so a write
    // based on num_scanlines would leave the frame.
    out_.emplace_back(packed ? size_t{3} * out_params.stride * s.out_h
                             : size_t{3} * out_params.stride * out_params.num_scanlines);
    // The pattern differs from plane to plane, so swapped planes cannot pass unnoticed. Only the
    // visible samples are filled.
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < in_h_; ++y)
        for (int x = 0; x < in_w_; ++x)
          in_plane(k)[y * in_params.stride + x] = pattern_byte(x, y, 30 + k);
  }

  void* src() { return in_[0].data(); }
  void* dst() { return out_[0].data(); }
  // Planes follow each other at stride * num_scanlines, spare rows included: with stride 256 and
  // 103 scanlines plane 1 starts at byte 26368.
  uint8_t* in_plane(int k) {
    return in_[0].data() +
           size_t{static_cast<size_t>(k)} * in_params.stride * in_params.num_scanlines;
  }

  // The output byte offset of pixel (x, y) of plane k.
  size_t out_offset(int k, int x, int y) const {
    // For a 100x50 output the stride is 105, so pixel (2, 1) of plane 1 lies at 3 * (105 + 2) + 1
    // = 322 when packed. In planes of 52 scanlines it lies at 105 * 52 + 105 + 2 = 5567.
    if (shape_.out_format == LUMORA_FORMAT_RGB888)
      return size_t{3} * (y * out_params.stride + x) + k;
    return size_t{static_cast<size_t>(k)} * out_params.stride * out_params.num_scanlines +
           size_t{static_cast<size_t>(y)} * out_params.stride + x;
  }

  // The predicate permits no offset at all, so a single changed byte fails the check, padding
  // included.
  bool output_untouched() {
    return out_[0].only_written_where([](size_t) { return false; });
  }

  // Every visible output sample is gamma(white balance(scaled sample)), taken
  // through the rotation; no other byte is written.
  ::testing::AssertionResult output_matches(const gamma_correction_params_t* gamma) {
    // The reference runs the same frame_scaler plane by plane, so a mismatch points at the
    // processor's way of chaining the stages rather than at the scaling arithmetic.
    const std::vector<uint8_t> scaled = scaled_planes();
    const int ss = round_up_128(scaled_w_);
    std::vector<bool> written(out_size(), false);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < shape_.out_h; ++y)
        for (int x = 0; x < shape_.out_w; ++x) {
          // The lookup runs backwards, from an output pixel to the scaled sample it shows, so each
          // visible output pixel is checked exactly once.
          const auto [sx, sy] = lumora_test::rotated_source(rot_, x, y, scaled_w_, scaled_h_);
          const int v = scaled[(size_t{static_cast<size_t>(k)} * scaled_h_ + sy) * ss + sx];
          const int expected = gamma[k].lut[wb_formula(v, WB[k])];
          const size_t off = out_offset(k, x, y);
          // Marking the offset here lets the final pass tell permitted bytes from padding that
          // must still hold its canary.
          written[off] = true;
          if (out_[0].data()[off] != expected)
            return ::testing::AssertionFailure()
                   << "plane " << k << " pixel " << x << "," << y << ": "
                   << int{out_[0].data()[off]} << " != " << expected;
        }
    // The size test comes first so that an offset beyond the frame's own bytes counts as not
    // permitted instead of indexing past the vector.
    if (!out_[0].only_written_where(
            [&](size_t off) { return off < written.size() && written[off]; }))
      return ::testing::AssertionFailure() << "bytes written outside the visible pixels";
    return ::testing::AssertionSuccess();
  }

  frame_params_t in_params{};
  frame_params_t out_params{};
  PostProcessor::process_params_t proc_params() const { return {shape_.degrees}; }

 private:
  static uint32_t u(int v) { return static_cast<uint32_t>(v); }
  size_t out_size() const {
    return shape_.out_format == LUMORA_FORMAT_RGB888
               ? size_t{3} * out_params.stride * shape_.out_h
               : size_t{3} * out_params.stride * out_params.num_scanlines;
  }

  // The pre-rotation planes (stride: scaled width rounded up to 128): the
  // input itself when no scaling is asked for, else the plane scaler's result.
  std::vector<uint8_t> scaled_planes() {
    const int ss = round_up_128(scaled_w_);
    std::vector<uint8_t> s(size_t{3} * ss * scaled_h_ + 128);
    // Equal sizes bypass the scaler here, so unscaled frames are expected to carry the input
    // samples unchanged into white balance.
    const bool unscaled = in_w_ == scaled_w_ && in_h_ == scaled_h_;
    for (int k = 0; k < 3; ++k) {
      if (unscaled) {
        for (int y = 0; y < scaled_h_; ++y)
          std::copy_n(in_plane(k) + y * in_params.stride, scaled_w_,
                      s.begin() + (size_t{static_cast<size_t>(k)} * scaled_h_ + y) * ss);
        continue;
      }
      // Each plane is scaled into its own guarded buffer and copied out row by row. In the result
      // plane k starts at row k * scaled_h_, with no spare rows between planes, unlike in the
      // input block.
      lumora_test::guarded_plane plane(scaled_h_, ss);
      EXPECT_EQ(frame_scaler(in_w_, in_h_, scaled_w_, scaled_h_, static_cast<int>(in_params.stride),
                             ss, in_plane(k), plane.data(), nullptr, 1u << 30, shape_.edge),
                0);
      for (int y = 0; y < scaled_h_; ++y)
        std::copy_n(plane.row(y), scaled_w_,
                    s.begin() + (size_t{static_cast<size_t>(k)} * scaled_h_ + y) * ss);
    }
    return s;
  }

  frame_shape shape_;
  Rotate rot_ = Rotate::NONE;
  int scaled_w_ = 0, scaled_h_ = 0, in_w_ = 0, in_h_ = 0;
  std::vector<canary_block> in_, out_;
};

// Counts callbacks and records what they saw.
struct callback_log {
  std::mutex m;
  std::vector<void*> dsts;
  std::vector<OutBufDoneCaller> callers;
  std::vector<int> statuses;  // the processor's frame_status inside the callback
  // Points at the very struct given to init. The callback reads the caller field through it, so
  // the log shows the value in force while the callback runs.
  out_buf_done_clbk_info_t* info = nullptr;
  // May be null, and then no status is recorded. It must be null when in_callback destroys the
  // processor, because on_done reads the status afterwards.
  const RgbPlanarProcessor* proc = nullptr;
  int sleep_ms = 0;
  std::function<void()> in_callback;  // run first thing in the callback
  std::atomic<bool> returned{false};

  // The hook and the sleep run before the lock is taken, so a slow or blocking callback does not
  // stop the test thread from calling count. The entry is added only after both, which lets a test
  // tell a callback that is still running from one that has finished its work.
  static int on_done(void* ctx, void* out_buf) {
    auto* log = static_cast<callback_log*>(ctx);
    if (log->in_callback) log->in_callback();
    if (log->sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(log->sleep_ms));
    {
      std::lock_guard<std::mutex> lock(log->m);
      log->dsts.push_back(out_buf);
      const OutBufDoneCaller caller = log->info->caller;
      log->callers.push_back(caller);
      if (log->proc) log->statuses.push_back(log->proc->frame_status());
    }
    log->returned = true;
    return 0;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return dsts.size();
  }
};

// Gives each test a processor already bound to a two-thread pool, the shared log and the three
// tables.
class ProcessorTest : public testing::Test {
 protected:
  ProcessorTest() {
    for (int k = 0; k < 3; ++k) gamma[k] = gamma_table(k);
    log.info = &info;
    log.proc = &proc;
    info = {OutBufDoneCaller::TERM_CALLER, &log, &callback_log::on_done};
    EXPECT_EQ(proc.init(&pool, info, WB, gamma), 0);
  }

  // Submits one frame, waits for its callback, and checks it was the only
  // one and that it saw the chain's result `status`, kept after it.
  void run_frame(test_frame& f, int status = 0) {
    // The caller field is set back first, so a POST_PROCESSOR seen in the log was put there by
    // this frame and is not left over from the last one. Once pool.wait has returned no callback
    // is running, which is why the log's vectors are read without its mutex. A failed ASSERT
    // leaves this helper only, not the calling test.
    const size_t before = log.count();
    info.caller = OutBufDoneCaller::TERM_CALLER;
    ASSERT_EQ(proc.process(f.dst(), f.src(), f.in_params, f.out_params, f.proc_params()), 0);
    ASSERT_EQ(pool.wait(), 0);
    ASSERT_EQ(log.count(), before + 1);
    EXPECT_EQ(log.dsts.back(), f.dst());
    EXPECT_EQ(log.callers.back(), OutBufDoneCaller::POST_PROCESSOR);
    EXPECT_EQ(log.statuses.back(), status);
    EXPECT_EQ(proc.frame_status(), status);
  }

  // Members are destroyed in reverse order, so proc goes first, while the pool, the log and the
  // info struct that its last frame may still use exist. Keep proc declared last.
  ThreadPool pool{2};
  callback_log log;
  // init receives this object and the callback sees its caller field change, so it has to stay
  // alive as long as frames bound to it can run.
  out_buf_done_clbk_info_t info{};
  gamma_correction_params_t gamma[3];
  RgbPlanarProcessor proc;
};

// These values concern strides and scanline counts. The base addresses have a rule of their own,
// covered by the test for misaligned buffers.
TEST_F(ProcessorTest, BufferRequirements) {
  EXPECT_EQ(proc.get_in_buffer_requirements().stride_alignment, 128u);
  EXPECT_EQ(proc.get_in_buffer_requirements().num_scanlines_alignment, 128u);
  EXPECT_EQ(proc.get_out_buffer_requirements().stride_alignment, 1u);
  EXPECT_EQ(proc.get_out_buffer_requirements().num_scanlines_alignment, 1u);
}

TEST_F(ProcessorTest, UnscaledFramesEndToEnd) {
  // The widths lie around the 128-byte block: 100 is below one, 128 fills it exactly, and 257
  // spills one pixel into a third, giving a scaled stride of 384. With four rotations and two
  // formats this makes 40 frames.
  const std::pair<int, int> sizes[] = {{100, 50}, {200, 130}, {128, 128}, {4, 4}, {257, 9}};
  for (auto [w, h] : sizes)
    for (int degrees : {0, 90, 180, 270})
      for (lumora_format_t fmt : {LUMORA_FORMAT_RGB8_PLANAR, LUMORA_FORMAT_RGB888}) {
        SCOPED_TRACE(testing::Message()
                     << w << "x" << h << " " << degrees << " deg format " << int{fmt});
        const frame_shape s{w, h, degrees, fmt};
        test_frame f(s);
        run_frame(f);
        EXPECT_TRUE(f.output_matches(gamma));
      }
}

TEST_F(ProcessorTest, ScaledFramesEndToEnd) {
  // The list has reductions and enlargements. In {200, 130, 270} from 96x64 the turn makes the
  // scaler's target 130x200, so both axes grow.
  const frame_shape shapes[] = {
      {100, 50, 90, LUMORA_FORMAT_RGB8_PLANAR, 640, 480},
      {100, 50, 90, LUMORA_FORMAT_RGB888, 640, 480},
      {200, 130, 0, LUMORA_FORMAT_RGB888, 400, 300},
      {200, 130, 270, LUMORA_FORMAT_RGB8_PLANAR, 96, 64},
      {640, 360, 180, LUMORA_FORMAT_RGB8_PLANAR, 1920, 1080},
      {100, 50, 90, LUMORA_FORMAT_RGB888, 640, 480, scaler_edge::extend},
      {200, 130, 270, LUMORA_FORMAT_RGB8_PLANAR, 96, 64, scaler_edge::extend},
      {224, 224, 180, LUMORA_FORMAT_RGB8_PLANAR, 960, 600, scaler_edge::extend},
  };
  EXPECT_EQ(proc.edge(), scaler_edge::compliant);
  for (const frame_shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.in_w << "x" << s.in_h << " -> " << s.out_w << "x"
                                    << s.out_h << " " << s.degrees << " deg edge " << int(s.edge));
    // The edge is a setting of the processor and not of the frame, so it is set before each
    // process call and must equal the one the reference uses.
    proc.set_edge(s.edge);
    test_frame f(s);
    run_frame(f);
    EXPECT_TRUE(f.output_matches(gamma));
  }
}

// A white frame stays white with the extended edge, whatever the ratio and
// the rotation; the compliant edge darkens the border.
TEST_F(ProcessorTest, ExtendedEdgeKeepsAWhiteFrameWhite) {
  // Gain 128 with shift 7 multiplies by one: (255 * 128) >> 7 = 255. With the identity tables
  // nothing but the scaler can darken a white sample.
  const white_balance_params_t neutral[3] = {{0, 0, 128, 7}, {0, 0, 128, 7}, {0, 0, 128, 7}};
  gamma_correction_params_t identity[3];
  for (auto& t : identity)
    for (int i = 0; i < 256; ++i) t.lut[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(proc.init(&pool, info, neutral, identity), 0);
  const std::pair<int, int> ins[] = {{100, 100}, {960, 600}, {37, 211}};
  for (auto [in_w, in_h] : ins)
    for (int degrees : {0, 90, 180, 270})
      for (scaler_edge edge : {scaler_edge::extend, scaler_edge::compliant}) {
        SCOPED_TRACE(testing::Message()
                     << in_w << "x" << in_h << " " << degrees << " deg edge " << int(edge));
        // The 100x100 input is enlarged four times to 400x400 and the other two go to 224x160, so
        // the border is tested in both directions.
        const int out_w = in_w == 100 ? 400 : 224, out_h = in_w == 100 ? 400 : 160;
        const frame_params_t in_params{{uint32_t(in_w), uint32_t(in_h)},
                                       uint32_t(round_up_128(in_w)),
                                       uint32_t(in_h),
                                       LUMORA_FORMAT_RGB8_PLANAR};
        const frame_params_t out_params{{uint32_t(out_w), uint32_t(out_h)},
                                        uint32_t(out_w),
                                        uint32_t(out_h),
                                        LUMORA_FORMAT_RGB888};
        // The three planes are laid out as 3 * in_h rows of one block, which matches num_scanlines
        // equal to in_h in the parameters.
        lumora_test::guarded_plane src(3 * in_h, round_up_128(in_w));
        for (int y = 0; y < 3 * in_h; ++y) std::fill_n(src.row(y), in_w, 255);
        lumora_test::guarded_plane dst(out_h, 3 * out_w, 0);
        proc.set_edge(edge);
        ASSERT_EQ(proc.process(dst.data(), src.data(), in_params, out_params, {degrees}), 0);
        ASSERT_EQ(pool.wait(), 0);
        ASSERT_EQ(proc.frame_status(), 0);
        // The minimum covers every byte of the packed output, so one darkened border sample
        // decides the result for either edge.
        int darkest = 255;
        for (int y = 0; y < out_h; ++y)
          darkest = std::min<int>(darkest, *std::min_element(dst.row(y), dst.row(y) + 3 * out_w));
        if (edge == scaler_edge::extend)
          EXPECT_EQ(darkest, 255);
        else
          EXPECT_LT(darkest, 255);
      }
}

// RGB888 input at any address and stride (a crop of a wider frame) is read
// in place, up to the last row's last pixel and not a byte beyond, and gives
// the bytes of the same frame in planes.
TEST_F(ProcessorTest, PackedInputAtAnyAddressAndStrideGivesThePlanarBytes) {
  struct packed_case {
    frame_shape shape;
    int lead;          // bytes before the frame in its block: its misalignment
    int extra_stride;  // pixels beyond the width in each row
  };
  const packed_case cases[] = {
      {{100, 50, 90, LUMORA_FORMAT_RGB888, 640, 480}, 1, 0},
      {{200, 130, 0, LUMORA_FORMAT_RGB8_PLANAR, 400, 300, scaler_edge::extend}, 7, 13},
      {{224, 224, 180, LUMORA_FORMAT_RGB888, 960, 600, scaler_edge::extend}, 64, 5},
      {{64, 48, 270, LUMORA_FORMAT_RGB888}, 3, 0},
      {{300, 200, 0, LUMORA_FORMAT_RGB8_PLANAR, 150, 100}, 0, 1},
  };
  for (const packed_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape.in_w << "x" << c.shape.in_h << " -> "
                                    << c.shape.out_w << "x" << c.shape.out_h << " lead " << c.lead);
    proc.set_edge(c.shape.edge);
    test_frame f(c.shape);
    const auto w = static_cast<int>(f.in_params.res.width);
    const auto h = static_cast<int>(f.in_params.res.height);
    const int stride = w + c.extra_stride;
    // The last row counts only its visible pixels, without the extra stride. For a 400x300 input
    // with 13 extra pixels that is 299 * 1239 + 1200 = 371661 bytes.
    const size_t bytes = size_t(h - 1) * 3 * stride + size_t(3) * w;
    lumora_test::guard_page_block block(1, static_cast<int>(bytes) + c.lead);
    // Skipping the lead makes the frame's last byte the block's last byte, so a read beyond the
    // final pixel leaves the block.
    uint8_t* packed = block.data() + c.lead;
    // Interleaves the same samples the planar input holds, so the reference computed from the
    // planar block applies unchanged.
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          packed[3 * (size_t(y) * stride + x) + k] =
              f.in_plane(k)[size_t(y) * f.in_params.stride + x];
    const frame_params_t in{
        {uint32_t(w), uint32_t(h)}, uint32_t(stride), uint32_t(h), LUMORA_FORMAT_RGB888};
    ASSERT_EQ(proc.process(f.dst(), packed, in, f.out_params, f.proc_params()), 0);
    ASSERT_EQ(pool.wait(), 0);
    EXPECT_EQ(proc.frame_status(), 0);
    EXPECT_TRUE(f.output_matches(gamma));
  }
}

// Result 1 stands for the output address and 2 for the input address. The output is checked first,
// as the call with both shifted returns 1, and an offset of 64 is still too little for either
// planar buffer.
TEST_F(ProcessorTest, ProcessRefusesMisalignedBuffersWithoutCallback) {
  test_frame f({100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR});
  auto* dst = static_cast<uint8_t*>(f.dst());
  auto* src = static_cast<uint8_t*>(f.src());
  EXPECT_EQ(proc.process(dst + 1, src + 1, f.in_params, f.out_params, f.proc_params()), 1);
  EXPECT_EQ(proc.process(dst + 64, src, f.in_params, f.out_params, f.proc_params()), 1);
  EXPECT_EQ(proc.process(dst, src + 64, f.in_params, f.out_params, f.proc_params()), 2);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(log.count(), 0u);
  EXPECT_TRUE(f.output_untouched());
}

// process may have to wait for the previous frame's callback. On a thread of the pool that runs
// the frames such a wait could block the work it waits for, so the call returns 3 at once, even
// though no frame is pending here.
TEST_F(ProcessorTest, ProcessFromAPoolThreadCannotWait) {
  test_frame f({100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR});
  struct ctx_t {
    RgbPlanarProcessor* proc;
    test_frame* f;
    int result = 0;
  } ctx{&proc, &f};
  // The job works on ctx and f, which live on this stack, so pool.wait must return before the
  // result is read or the test ends.
  ASSERT_EQ(pool.run({[](void* a) {
                        auto* c = static_cast<ctx_t*>(a);
                        c->result = c->proc->process(c->f->dst(), c->f->src(), c->f->in_params,
                                                     c->f->out_params, c->f->proc_params());
                      },
                      &ctx}),
            0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(ctx.result, 3);
  EXPECT_EQ(log.count(), 0u);
  EXPECT_TRUE(f.output_untouched());
}

// A pool without threads accepts no work. process must report that itself with 4, since no
// callback would ever tell the host that its buffer is free again.
TEST_F(ProcessorTest, RefusedHandOffGivesFourAndNoCallback) {
  ThreadPool no_threads(0);
  RgbPlanarProcessor p;
  EXPECT_EQ(p.init(&no_threads, info, WB, gamma), 0);
  test_frame f({100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR});
  EXPECT_EQ(p.process(f.dst(), f.src(), f.in_params, f.out_params, f.proc_params()), 4);
  EXPECT_EQ(log.count(), 0u);
  EXPECT_TRUE(f.output_untouched());
}

// A processor that was never bound and one that was unbound by term answer alike, with 3. A null
// callback does not make init or process fail; the end of the frame is then known from the pool
// alone.
TEST_F(ProcessorTest, UnboundProcessorRefusesAndANullCallbackIsSkipped) {
  test_frame f({100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR});
  RgbPlanarProcessor unbound;
  EXPECT_EQ(unbound.process(f.dst(), f.src(), f.in_params, f.out_params, f.proc_params()), 3);
  proc.term();
  EXPECT_EQ(proc.process(f.dst(), f.src(), f.in_params, f.out_params, f.proc_params()), 3);
  EXPECT_TRUE(f.output_untouched());

  out_buf_done_clbk_info_t silent{OutBufDoneCaller::TERM_CALLER, nullptr, nullptr};
  EXPECT_EQ(proc.init(&pool, silent, WB, gamma), 0);
  ASSERT_EQ(proc.process(f.dst(), f.src(), f.in_params, f.out_params, f.proc_params()), 0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(log.count(), 0u);
  EXPECT_TRUE(f.output_matches(gamma));
}

// These frames have acceptable addresses, so process returns 0 and the error is found later, on
// the pool. The host must therefore look at frame_status, not just at the return value, before
// using the output.
TEST_F(ProcessorTest, FailingFramesStillGetExactlyOneCallback) {
  struct failing {
    const char* what;
    frame_shape shape;
    // Changes the descriptions after the buffers have been allocated at their proper size. It is
    // null where the shape itself is the error.
    void (*spoil)(test_frame&);
    int status;           // config 1, the plane copy's 2, the frame scaler's 3
    // Tells apart failures that share a status: 3 comes from both the scale and the scale_packed
    // stage.
    frame_stage_t stage;  // the one the processor reports
  };
  // The strides of 99 are one below the width of 100. In the last case the stride 0x60000000 fits
  // an int as a pixel count, but times three it is 4831838208 bytes, beyond 2147483647, so it must
  // be refused before any row offset is formed.
  const failing cases[] = {
      {"packed input stride below the width",
       {100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR},
       [](test_frame& f) {
         f.in_params.format = LUMORA_FORMAT_RGB888;
         f.in_params.stride = 99;
       },
       3,
       frame_stage_t::scale_packed},
      {"bayer input",
       {100, 50, 90, LUMORA_FORMAT_RGB8_PLANAR},
       [](test_frame& f) { f.in_params.format = LUMORA_FORMAT_BAYER_GRBG; },
       1,
       frame_stage_t::config},
      {"output format",
       {100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR},
       [](test_frame& f) { f.out_params.format = LUMORA_FORMAT_MAX; },
       1,
       frame_stage_t::config},
      {"output stride below width",
       {100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR},
       [](test_frame& f) { f.out_params.stride = 99; },
       2,
       frame_stage_t::copy},
      {"input stride not a multiple of 128",
       {100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR},
       [](test_frame& f) { f.in_params.stride = 200; },
       3,
       frame_stage_t::scale},
      {"1x1 outside the scaler's limits",
       {1, 1, 0, LUMORA_FORMAT_RGB8_PLANAR},
       nullptr,
       1,
       frame_stage_t::config},
      {"70000 rows",
       {100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR},
       [](test_frame& f) { f.out_params.res.height = 70000; },
       1,
       frame_stage_t::config},
      {"rotated buffer beyond 32 bits",
       {100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR},
       [](test_frame& f) {
         // Three planes of 60000 x 60000 need at least 10800000000 bytes, more than the 4294967295
         // that 32 bits can hold, although each side is small enough by itself.
         f.out_params.res = {60000, 60000};
       },
       1,
       frame_stage_t::config},
      {"packed stride beyond int",
       {100, 50, 0, LUMORA_FORMAT_RGB888},
       [](test_frame& f) { f.out_params.stride = 0x60000000u; },
       1,
       frame_stage_t::config},
  };
  // Before its first frame the processor reports a value of its own, so a host cannot take
  // "nothing has run yet" for success.
  EXPECT_EQ(proc.frame_status(), RgbPlanarProcessor::FRAME_PENDING);
  for (const failing& c : cases) {
    SCOPED_TRACE(c.what);
    test_frame f(c.shape);
    if (c.spoil) c.spoil(f);
    run_frame(f, c.status);
    EXPECT_EQ(proc.frame_stage(), c.stage);
    EXPECT_TRUE(f.output_untouched());
  }
  // A good frame after them is written and reported so.
  test_frame good({100, 50, 0, LUMORA_FORMAT_RGB8_PLANAR});
  run_frame(good, 0);
  EXPECT_EQ(proc.frame_stage(), frame_stage_t::none);
  EXPECT_TRUE(good.output_matches(gamma));
}

TEST_F(ProcessorTest, ProcessWaitsUntilThePreviousCallbackReturned) {
  // The callback sleeps before it adds its entry. If the second process call did not wait, the log
  // would still be empty when it is read below, and b's own entry comes at least 30 ms after b
  // starts its callback.
  log.sleep_ms = 30;
  test_frame a({100, 50, 90, LUMORA_FORMAT_RGB8_PLANAR}), b({100, 50, 0, LUMORA_FORMAT_RGB888});
  ASSERT_EQ(proc.process(a.dst(), a.src(), a.in_params, a.out_params, a.proc_params()), 0);
  ASSERT_EQ(proc.process(b.dst(), b.src(), b.in_params, b.out_params, b.proc_params()), 0);
  {
    std::lock_guard<std::mutex> lock(log.m);
    ASSERT_EQ(log.dsts.size(), 1u);  // a's callback returned before b was taken
    EXPECT_EQ(log.dsts[0], a.dst());
  }
  ASSERT_EQ(pool.wait(), 0);
  ASSERT_EQ(log.count(), 2u);
  EXPECT_TRUE(a.output_matches(gamma));
  EXPECT_TRUE(b.output_matches(gamma));
}

// term has to be harmless on a processor that was never bound and when repeated. A later init may
// bind another pool, callback and set of tables, after which nothing reaches the old log.
TEST_F(ProcessorTest, TermIsRepeatableAndInitRebinds) {
  RgbPlanarProcessor fresh;
  fresh.term();
  fresh.term();

  const frame_shape s{100, 50, 180, LUMORA_FORMAT_RGB888};
  test_frame first(s);
  run_frame(first);
  proc.term();
  proc.term();

  // Rebinding with other tables changes the next frame accordingly.
  for (int k = 0; k < 3; ++k) gamma[k] = gamma_table(k + 10);
  ThreadPool other_pool(1);
  callback_log other_log;
  out_buf_done_clbk_info_t other_info{OutBufDoneCaller::TERM_CALLER, &other_log,
                                      &callback_log::on_done};
  // The log's proc stays null, so this callback records the buffer and the caller but no status.
  other_log.info = &other_info;
  EXPECT_EQ(proc.init(&other_pool, other_info, WB, gamma), 0);
  test_frame second(s);
  ASSERT_EQ(proc.process(second.dst(), second.src(), second.in_params, second.out_params,
                         second.proc_params()),
            0);
  ASSERT_EQ(other_pool.wait(), 0);
  EXPECT_EQ(other_log.count(), 1u);
  EXPECT_EQ(log.count(), 1u);
  EXPECT_TRUE(second.output_matches(gamma));
}

// Opened once by one thread; another waits for it, for five seconds at most
// so that a wait that would never end fails the test instead of hanging it.
class gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(m_);
      open_ = true;
    }
    // Notifying after the lock is released lets the woken thread take the mutex without blocking
    // on this one.
    cv_.notify_all();
  }
  bool wait_open() {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate is tested before sleeping, so a gate opened earlier is not missed, and again
    // after each wakeup. The result is false only if the gate is still closed after five seconds.
    return cv_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
  }
  bool is_open() {
    std::lock_guard<std::mutex> lock(m_);
    return open_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// term and destruction while the frame is still being scaled wait for its
// end, callback included, so the chain never reads cleared members.
TEST_F(ProcessorTest, TermAndDestructionWaitForTheFrameInFlight) {
  log.sleep_ms = 20;
  const frame_shape s{640, 360, 90, LUMORA_FORMAT_RGB888, 1920, 1080};
  test_frame f(s), g(s);
  ASSERT_EQ(proc.process(f.dst(), f.src(), f.in_params, f.out_params, f.proc_params()), 0);
  // No pool.wait stands between process and term, so the log entry and the complete output checked
  // next are there only because term itself waited.
  proc.term();
  EXPECT_EQ(log.count(), 1u);
  EXPECT_TRUE(f.output_matches(gamma));

  auto p = std::make_unique<RgbPlanarProcessor>();
  EXPECT_EQ(p->init(&pool, info, WB, gamma), 0);
  // The callback reads the status from p while p's destructor is waiting for it, so the object's
  // members must still be usable at that point.
  log.proc = p.get();
  ASSERT_EQ(p->process(g.dst(), g.src(), g.in_params, g.out_params, g.proc_params()), 0);
  p.reset();
  EXPECT_EQ(log.count(), 2u);
  EXPECT_EQ(log.statuses, (std::vector<int>{0, 0}));
  EXPECT_TRUE(g.output_matches(gamma));
}

// Inside the frame's own callback neither waits (it would wait for itself):
// term unbinds at once, and the processor may be destroyed there.
TEST_F(ProcessorTest, TermAndDestructionFromTheFramesOwnCallback) {
  const frame_shape s{100, 50, 270, LUMORA_FORMAT_RGB8_PLANAR, 300, 200};
  test_frame f(s), g(s), h(s);
  // on_done reads frame_status after this hook, and run_frame expects 0 there, so the status has
  // to survive term.
  log.in_callback = [this] { proc.term(); };
  run_frame(f);
  EXPECT_TRUE(f.output_matches(gamma));
  EXPECT_EQ(proc.process(g.dst(), g.src(), g.in_params, g.out_params, g.proc_params()), 3);
  log.in_callback = nullptr;
  EXPECT_EQ(proc.init(&pool, info, WB, gamma), 0);
  run_frame(g);
  EXPECT_TRUE(g.output_matches(gamma));

  auto* doomed = new RgbPlanarProcessor;
  EXPECT_EQ(doomed->init(&pool, info, WB, gamma), 0);
  // The hook frees the processor before on_done goes on, so the log must no longer point at it.
  log.proc = nullptr;
  // The callback takes over ownership of the raw pointer. The test must not touch or delete doomed
  // once process has been called.
  log.in_callback = [doomed] { delete doomed; };
  ASSERT_EQ(doomed->process(h.dst(), h.src(), h.in_params, h.out_params, h.proc_params()), 0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(log.count(), 3u);
  EXPECT_TRUE(h.output_matches(gamma));
}

// On a shared pool term waits for this processor's frame, not for the other
// work on the pool; on another thread of that pool (where the frame could
// be queued behind it) it is deferred to the end of the frame.
TEST_F(ProcessorTest, TermWaitsForThisProcessorsFrameOnly) {
  const frame_shape s{200, 130, 0, LUMORA_FORMAT_RGB888, 400, 300};
  test_frame f(s), g(s), h(s);
  log.sleep_ms = 20;
  ASSERT_EQ(proc.process(f.dst(), f.src(), f.in_params, f.out_params, f.proc_params()), 0);
  gate others_done;
  // Occupies one of the two pool threads until the gate opens, leaving the other for the frame.
  // The gate must stay alive until pool.wait has returned, because the job holds its address.
  ASSERT_EQ(pool.run({[](void* g) { static_cast<gate*>(g)->wait_open(); }, &others_done}), 0);
  proc.term();
  EXPECT_FALSE(others_done.is_open());
  EXPECT_EQ(log.count(), 1u);
  others_done.open();
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_TRUE(f.output_matches(gamma));

  log.sleep_ms = 0;
  EXPECT_EQ(proc.init(&pool, info, WB, gamma), 0);
  gate term_returned;
  bool term_came_first = false;
  // Keeps the frame's callback running until term has returned on the other pool thread. If term
  // waited for the frame there, both would block each other, the gate would time out and the flag
  // would stay false.
  log.in_callback = [&] { term_came_first = term_returned.wait_open(); };
  ASSERT_EQ(proc.process(g.dst(), g.src(), g.in_params, g.out_params, g.proc_params()), 0);
  struct ctx_t {
    RgbPlanarProcessor* proc;
    gate* returned;
  } ctx{&proc, &term_returned};
  ASSERT_EQ(pool.run({[](void* a) {
                        auto* c = static_cast<ctx_t*>(a);
                        c->proc->term();
                        c->returned->open();
                      },
                      &ctx}),
            0);
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_TRUE(term_came_first);
  EXPECT_TRUE(g.output_matches(gamma));
  // The deferred term has taken effect by the end of the frame, so the processor is unbound and
  // refuses h.
  EXPECT_EQ(proc.process(h.dst(), h.src(), h.in_params, h.out_params, h.proc_params()), 3);
}

// Several processors share one pool, each driven by its own host thread;
// every accepted frame gets exactly one callback, in submission order.
TEST(ProcessorStress, ProcessorsSharingAPoolLoseNoCallback) {
  constexpr int PROCESSORS = 4, FRAMES = 40;
  ThreadPool pool(3);
  gamma_correction_params_t gamma[3];
  for (int k = 0; k < 3; ++k) gamma[k] = gamma_table(k);
  struct lane {
    RgbPlanarProcessor proc;
    callback_log log;
    out_buf_done_clbk_info_t info{};
    std::vector<void*> submitted;
  };
  // Created at full size and never resized: the info structs and logs are passed on by address, so
  // the lanes must not move.
  std::vector<lane> lanes(PROCESSORS);
  for (lane& l : lanes) {
    l.log.info = &l.info;
    l.info = {OutBufDoneCaller::TERM_CALLER, &l.log, &callback_log::on_done};
    EXPECT_EQ(l.proc.init(&pool, l.info, WB, gamma), 0);
  }
  std::vector<std::thread> hosts;
  std::atomic<int> refused{0};
  for (int p = 0; p < PROCESSORS; ++p)
    hosts.emplace_back([&, p] {
      lane& l = lanes[p];
      // Each lane has its own width, rotation and format, for example 136x20 at 90 degrees packed
      // for p = 1, so data crossing between processors would not match.
      const frame_shape s{128 + 8 * p, 20, 90 * p,
                          p % 2 ? LUMORA_FORMAT_RGB888 : LUMORA_FORMAT_RGB8_PLANAR};
      test_frame frames[2] = {test_frame(s), test_frame(s)};
      for (int i = 0; i < FRAMES; ++i) {
        test_frame& f = frames[i % 2];
        // The previous frame into this buffer is done once process returns
        // for the frame after it, so the buffer may be reused.
        if (l.proc.process(f.dst(), f.src(), f.in_params, f.out_params, f.proc_params()) != 0)
          refused.fetch_add(1);
        l.submitted.push_back(f.dst());
      }
      // The frames are locals of this thread, so it has to wait for the last one before checking
      // them and letting them go. The shared pool may make it wait for other lanes' work too.
      ASSERT_EQ(pool.wait(), 0);
      EXPECT_TRUE(frames[0].output_matches(gamma));
      EXPECT_TRUE(frames[1].output_matches(gamma));
    });
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(refused.load(), 0);
  for (lane& l : lanes) {
    // The two buffers alternate, so a lost, doubled or reordered callback makes the 40 recorded
    // addresses differ from the submitted ones.
    EXPECT_EQ(l.log.dsts, l.submitted);
    for (OutBufDoneCaller c : l.log.callers) EXPECT_EQ(c, OutBufDoneCaller::POST_PROCESSOR);
  }
}

}  // namespace
