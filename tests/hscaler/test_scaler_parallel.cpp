// The parallel entry against the one-thread entry: every byte of the output
// plane (inside and beyond the rows) must match, for every geometry family
// and band count, and the work-memory contract must hold.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_bands.h"
#include "hscaler/zeb_scaler_parallel.h"
#include "support/aligned_bytes.h"
#include "support/guarded_buffer.h"
#include "utils/aligned_heap.h"
#include "utils/threading/threadpool.h"
#include "utils/vector/vector_size.h"

namespace {

using lumora_test::aligned_bytes;
using lumora_test::guarded_plane;

// One scaling, run through both entries under test. Scales that are all zero reach the scaler as a
// null pointer through scales_of, and the edge mode, filter and flip are all in opts.
struct geometry {
  int in_w, in_h, out_w, out_h;
  float scales[4];  // all zero: derived and centred
  int opts;
};

// Rounds a width up to whole 128-byte vectors, so 700 gives 768 and 640 stays 640.
int pitch_of(int w) {
  return static_cast<int>(zeb_scaler::round_up_to_mulNVEC(static_cast<unsigned>(w)));
}

// A plane of random bytes. The padding after each row is random too, and std::mt19937 yields the
// same sequence for a seed on every platform, so a failing case can be repeated.
class input_plane {
 public:
  input_plane(int w, int h, unsigned seed) : m_pitch(pitch_of(w)), m_bytes(size_t(m_pitch) * h) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < m_bytes.size(); ++i) m_bytes.data()[i] = static_cast<uint8_t>(rng());
  }
  const uint8_t* data() { return m_bytes.data(); }
  int pitch() const { return m_pitch; }

 private:
  // Must stay declared before m_bytes: members are initialized in declaration order, and the size
  // of m_bytes is computed from m_pitch.
  int m_pitch;
  aligned_bytes m_bytes;
};

// One non-zero entry is enough to pass the whole array. The result points into g, so g has to
// outlive the call that uses it.
const float* scales_of(const geometry& g) {
  for (float s : g.scales)
    if (s != 0.0f) return g.scales;
  return nullptr;
}

// The output plane (with guard rows) of one entry, as raw bytes.
std::vector<uint8_t> all_bytes(guarded_plane& p, int guard_rows = 2) {
  // Starts guard_rows pitches before row 0 and ends as many after the last row, so the plane must
  // own at least that many guard rows. For 360 rows at a pitch of 768 that is 364 * 768 = 279552
  // bytes.
  const uint8_t* start = p.data() - size_t(guard_rows) * p.pitch();
  return {start, start + size_t(p.rows() + 2 * guard_rows) * p.pitch()};
}

TEST(ScalerParallel, SameBytesAsTheOneThreadEntryForEveryBandCount) {
  // In the two crop cases the 57 output rows start at input row -5 or 9. The first has five rows
  // above the image; the second reaches row 65 of a 61-row image, so its last five rows lie below
  // it.
  const geometry cases[] = {
      {1920, 1080, 640, 360, {}, opts_COMPLIANT},                   // pre-shrink and shrink by 3
      {1280, 720, 1920, 1080, {}, opts_EXTEND},                     // bilinear zoom
      {1280, 720, 1920, 1080, {}, opts_EXTEND | opts_CUBIC},        // cubic zoom
      {640, 480, 1280, 960, {}, opts_CUBIC | opts_PAD_80},          // cubic, padded edges
      {800, 600, 800, 600, {}, 0},                                  // straight copy
      {700, 61, 650, 57, {1.0f, 1.0f, 13.0f, -5.0f}, opts_PAD_80},  // 1:1 crops, rows above
      {700, 61, 650, 57, {1.0f, 1.0f, 13.0f, 9.0f}, opts_EXTEND},   // 1:1 crops, rows below
      {1000, 750, 333, 101, {}, opts_EXTEND | opts_VFLIP},          // odd shrink, flipped
      {1200, 800, 600, 400, {}, opts_EXTEND},                       // 2:1 both axes
      {2400, 200, 150, 23, {}, 0},                                  // large pre-shrink, odd height
      {517, 203, 1111, 409, {0.0f, 0.0f, 0.0f, 0.0f}, opts_VFLIP | opts_CUBIC},
      {640, 480, 320, 240, {}, opts_XINTERLEAVE2 | opts_EXTEND},  // two channels
      {96, 37, 250, 5, {}, opts_EXTEND},                          // few output rows
      {200, 30, 180, 4, {}, 0},                                   // shrink to four rows
  };
  ThreadPool pool(3);
  unsigned seed = 1;
  for (const geometry& g : cases) {
    SCOPED_TRACE(::testing::Message() << g.in_w << "x" << g.in_h << " -> " << g.out_w << "x"
                                      << g.out_h << " opts " << g.opts);
    input_plane in(g.in_w, g.in_h, seed++);
    // The extra 128 bytes leave a full vector after each rounded row, where a store that runs too
    // far shows up in the comparison.
    const int out_pitch = pitch_of(g.out_w) + 128;
    guarded_plane expected(g.out_h, out_pitch);
    ASSERT_EQ(zebScalerDirect(g.in_w, g.in_h, in.data(), in.pitch(), g.out_w, g.out_h,
                              expected.data(), out_pitch, scales_of(g), g.opts, nullptr, 0),
              res_OK);
    // The large counts exceed what the short outputs can be cut into: 5 rows at two rows or more
    // per band allow only two bands, and the result must still match.
    for (int slices : {1, 2, 3, 4, 7, 16, 1000}) {
      SCOPED_TRACE(::testing::Message() << "slices " << slices);
      // A new plane for each count, so rows left by an earlier run can't hide a band that was
      // never written.
      guarded_plane out(g.out_h, out_pitch);
      ASSERT_EQ(
          zebScalerParallel(g.in_w, g.in_h, in.data(), in.pitch(), g.out_w, g.out_h, out.data(),
                            out_pitch, scales_of(g), g.opts, nullptr, 0, pool, slices),
          res_OK);
      EXPECT_TRUE(all_bytes(out) == all_bytes(expected));
    }
  }
}

// Planes' rows copied out of aligned planes on demand, from any thread.
struct row_copies {
  // Borrowed pointers: the planes must outlive every scaler call that reads through them. All
  // three share the one width and pitch below.
  const uint8_t* planes[3];
  int width;
  int pitch;

  // Copies input rows first to last - 1 of each plane. Stage rows count from first, so input row r
  // lands at row r - first. It only reads the shared context, which lets several bands call it at
  // once for different stage memory.
  static int fill(const void* ctx, int first, int last, uint8_t* const* stage, unsigned pitch) {
    const auto* self = static_cast<const row_copies*>(ctx);
    for (int r = first; r < last; ++r)
      for (int k = 0; k < 3; ++k)
        std::memcpy(stage[k] + size_t(r - first) * pitch, self->planes[k] + size_t(r) * self->pitch,
                    size_t(self->width));
    return res_OK;
  }
};

// The band driver split into slices, each its own job: every slice count
// gives the bytes of one (zebScalerBanded), flipped and in two passes too.
TEST(ScalerParallel, BandedSlicesGiveTheBytesOfTheBandDriver) {
  // 3840 to 224 is a shrink by 17.1 and 1000 to 40 by 25, both beyond the 16x of a single pass. In
  // the offset case output row y shows input row y - 15: rows 0 to 14 lie above the 40-row image
  // and rows 55 to 59 below it.
  const geometry cases[] = {
      {1920, 1080, 640, 360, {}, opts_COMPLIANT | opts_EXTEND},
      {320, 90, 700, 211, {}, opts_CUBIC | opts_EXTEND | opts_VFLIP},
      {3840, 400, 224, 20, {}, opts_COMPLIANT | opts_EXTEND | opts_VFLIP},  // two passes
      {1000, 2000, 40, 30, {}, opts_PAD_80},                                // two passes
      {300, 40, 300, 60, {1.0f, 1.0f, 0.0f, -15.0f}, opts_PAD_80},          // rows above the image
      {96, 37, 250, 5, {}, opts_EXTEND},
  };
  ThreadPool pool(3);
  unsigned seed = 50;
  for (const geometry& g : cases) {
    SCOPED_TRACE(::testing::Message() << g.in_w << "x" << g.in_h << " -> " << g.out_w << "x"
                                      << g.out_h << " opts " << g.opts);
    // Each declarator is a full expression of its own, so the three increments happen in order and
    // the planes get different contents.
    input_plane r(g.in_w, g.in_h, seed++), gr(g.in_w, g.in_h, seed++), b(g.in_w, g.in_h, seed++);
    const row_copies rows{{r.data(), gr.data(), b.data()}, g.in_w, r.pitch()};
    const zeb_scaler::band_source source{&row_copies::fill, &rows, 3};
    const int out_pitch = pitch_of(g.out_w) + 128;
    // Zero slices selects the band driver that serves as reference; any other value goes to the
    // parallel entry with that count. Both write to new planes, so the results are independent.
    auto run = [&](int slices) {
      guarded_plane planes[3] = {{g.out_h, out_pitch}, {g.out_h, out_pitch}, {g.out_h, out_pitch}};
      uint8_t* outs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      const int code = slices == 0 ? zebScalerBanded(g.in_w, g.in_h, source, g.out_w, g.out_h, outs,
                                                     out_pitch, scales_of(g), g.opts, nullptr, 0)
                                   : zebScalerBandedParallel(g.in_w, g.in_h, source, g.out_w,
                                                             g.out_h, outs, out_pitch, scales_of(g),
                                                             g.opts, nullptr, 0, &pool, slices);
      // EXPECT rather than ASSERT, because a failing ASSERT returns void and this lambda returns a
      // vector.
      EXPECT_EQ(code, res_OK);
      std::vector<uint8_t> bytes;
      // The three planes are joined with their guard rows, so one comparison covers all of them.
      for (guarded_plane& p : planes) {
        const std::vector<uint8_t> one = all_bytes(p);
        bytes.insert(bytes.end(), one.begin(), one.end());
      }
      return bytes;
    };
    const std::vector<uint8_t> expected = run(0);
    for (int slices : {1, 2, 3, 5, 8, 1000}) EXPECT_TRUE(run(slices) == expected) << slices;
  }
}

TEST(ScalerParallel, QuerySizesOneVerticalShareEachBandAndRefusesNoSlices) {
  ThreadPool pool(1);
  // The one-thread size, 5632 + 5120 = 10752 bytes, is the base for the sizes below.
  const int one = zebScalerDirect(1920, 1080, nullptr, 0, 640, 360, nullptr, 0, nullptr,
                                  opts_COMPLIANT, nullptr, 0);
  ASSERT_EQ(one, 5632 + 5 * 1024);
  auto query = [&](int out_h, int slices) {
    return zebScalerParallel(1920, 1080, nullptr, 0, 640, out_h, nullptr, 0, nullptr,
                             opts_COMPLIANT, nullptr, 0, pool, slices);
  };
  EXPECT_EQ(query(360, 1), one);
  // The 5632 bytes are counted once and the 5120 once per band, giving 26112. The pool has a
  // single thread, so the size follows the number of slices, not of threads.
  EXPECT_EQ(query(360, 4), 5632 + 4 * 5 * 1024);
  // Bands hold two rows at least: 9 rows make four bands at most.
  EXPECT_EQ(query(9, 64), query(9, 4));
  EXPECT_EQ(query(360, 0), res_BADSCALEPARM);
  EXPECT_EQ(query(360, -3), res_BADSCALEPARM);
  EXPECT_EQ(
      zebScalerParallel(3, 1080, nullptr, 0, 640, 360, nullptr, 0, nullptr, 0, nullptr, 0, pool, 2),
      res_BADSCALEPARM);
}

TEST(ScalerParallel, QueriedWorkMemoryKeepsTheCallOffTheHeap) {
  ThreadPool pool(2);
  input_plane in(1920, 1080, 7);
  guarded_plane out(360, 640);
  // The query must use the same slice count as the call below, since each band adds its share to
  // the size.
  const int need = zebScalerParallel(1920, 1080, nullptr, 0, 640, 360, nullptr, 0, nullptr,
                                     opts_EXTEND, nullptr, 0, pool, 6);
  ASSERT_GT(need, 0);
  aligned_bytes work(static_cast<size_t>(need));
  // Read after the work buffer and both planes exist, so any later increase comes from the scaler.
  const size_t before = aligned_heap_allocation_count();
  EXPECT_EQ(zebScalerParallel(1920, 1080, in.data(), in.pitch(), 640, 360, out.data(), 640, nullptr,
                              opts_EXTEND, work.data(), static_cast<unsigned>(need), pool, 6),
            res_OK);
  EXPECT_EQ(aligned_heap_allocation_count(), before);
  EXPECT_TRUE(out.canaries_intact(640));
}

// On a pool thread, or with a pool that accepts nothing, the caller runs the
// bands itself instead of waiting.
TEST(ScalerParallel, RunsTheBandsItselfWhereThePoolCannotHelp) {
  input_plane in(1280, 720, 11);
  guarded_plane expected(1080, 1920);
  ASSERT_EQ(zebScalerDirect(1280, 720, in.data(), in.pitch(), 1920, 1080, expected.data(), 1920,
                            nullptr, opts_CUBIC, nullptr, 0),
            res_OK);

  ThreadPool no_threads(0);
  guarded_plane inline_out(1080, 1920);
  EXPECT_EQ(zebScalerParallel(1280, 720, in.data(), in.pitch(), 1920, 1080, inline_out.data(), 1920,
                              nullptr, opts_CUBIC, nullptr, 0, no_threads, 8),
            res_OK);
  EXPECT_TRUE(all_bytes(inline_out) == all_bytes(expected));

  // Carries the arguments and the result through the job's single void pointer. The lambda below
  // captures nothing, so it can be used as a plain function.
  struct on_pool_call {
    ThreadPool* pool;
    input_plane* in;
    guarded_plane* out;
    int result;
  };
  // With one thread, a call that queued its bands and waited would occupy the only thread able to
  // run them and never finish.
  ThreadPool pool(1);
  guarded_plane pool_out(1080, 1920);
  // The result starts at -100, so a job that never ran can't be taken for res_OK.
  on_pool_call call{&pool, &in, &pool_out, -100};
  ASSERT_EQ(pool.run({[](void* arg) {
                        auto* c = static_cast<on_pool_call*>(arg);
                        c->result = zebScalerParallel(1280, 720, c->in->data(), c->in->pitch(),
                                                      1920, 1080, c->out->data(), 1920, nullptr,
                                                      opts_CUBIC, nullptr, 0, *c->pool, 4);
                      },
                      &call}),
            0);
  // The job writes to call and pool_out on this stack frame, so it has to finish before either is
  // read.
  ASSERT_EQ(pool.wait(), 0);
  EXPECT_EQ(call.result, res_OK);
  EXPECT_TRUE(all_bytes(pool_out) == all_bytes(expected));
}

}  // namespace
