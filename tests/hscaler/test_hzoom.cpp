/*
 * Builds row-enlarging scaler programs and checks their output, memory use and structure. A
 * geometry is turned into a descriptor holding a list of actions, run_rows executes it through the
 * descriptor's own function pointer, and expect_matches_formula compares the bytes with a
 * per-sample formula fed the same generated input. Other tests look at the descriptor itself:
 * refusal codes, loop or flat layout, final store and chosen executor. A descriptor must be built
 * with res_OK before it is run, and its start is aligned to 128 bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "hscaler/built_zoom.h"
#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_hscaler_build.h"
#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"
#include "support/kernel_sets.h"
#include "zoom_reference.h"

using namespace zeb_scaler;
using lumora_test::expected_hzoom_row;
using lumora_test::test_sample;

namespace {

// An action has two code slots. The || yields 0 or 1, so an action with the code in both slots
// still counts once.
int count_code(const HScalerDesc& d, action_select code) {
  int n = 0;
  for (int i = 0; i < d.n_actions; ++i)
    n += d.actions[i].action == code || d.actions[i].action2 == code;
  return n;
}

// Range test on the enumerator values: the processing codes must stay contiguous between these two
// names, or the counts in ProgramShapes change.
bool is_proc(action_select c) {
  return c >= actnHZoom::PROC_expdel1 && c <= actnHZoom::PROC_nostore_expxdel3;
}

// Runs the descriptor over two input rows that end at a guard page, into a
// canary plane, as a pair and as single rows; returns the pair's rows.
std::vector<std::vector<uint8_t>> run_rows(const HScalerDesc& d, int seed) {
  // Widths come from the descriptor, so the caller passes no geometry. The seed must match the one
  // used to build the expected input.
  const int inwid = d.get_input_width();
  const int outwid = d.get_output_width();
  lumora_test::guard_page_plane in(2, inwid);
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < inwid; ++x) in.row(r)[x] = test_sample(r, x, seed);
  // Storage is rounded up to whole vectors while the canary checks below use the real width, so a
  // store that spills into the padding is noticed: 1000 outputs leave 24 bytes of a 128-byte
  // vector to watch.
  const int pitch = static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned int>(outwid)));
  lumora_test::guarded_plane pair(2, pitch), single(2, pitch);
  EXPECT_EQ(d.row_exec_func(&d, in.row(0), in.row(1), pair.row(0), pair.row(1)), nullptr);
  // Passing the same row for both inputs and both outputs is how a single row is scaled. The
  // result must equal what that row gave as half of a pair.
  for (int r = 0; r < 2; ++r)
    d.row_exec_func(&d, in.row(r), in.row(r), single.row(r), single.row(r));
  EXPECT_TRUE(pair.canaries_intact(outwid));
  EXPECT_TRUE(single.canaries_intact(outwid));
  std::vector<std::vector<uint8_t>> rows;
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(std::memcmp(pair.row(r), single.row(r), static_cast<size_t>(outwid)), 0)
        << "row " << r;
    rows.emplace_back(pair.row(r), pair.row(r) + outwid);
  }
  return rows;
}

// Seed 3 appears twice, in run_rows and in the rebuilt input x, and the two must stay equal.
// Reporting stops after five wrong samples per row, so a broken program does not flood the log.
void expect_matches_formula(const HScalerDesc& d, const hscaler_dimensions& dims, int opts) {
  std::vector<uint8_t> x(static_cast<size_t>(dims.inwid));
  const auto rows = run_rows(d, 3);
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < dims.inwid; ++i) x[i] = test_sample(r, i, 3);
    const std::vector<uint8_t> want = expected_hzoom_row(dims, x.data(), opts);
    int bad = 0;
    for (int n = 0; n < dims.outwid && bad < 5; ++n)
      if (rows[r][n] != want[n]) {
        ADD_FAILURE() << "row " << r << " sample " << n << ": " << int(rows[r][n]) << " vs "
                      << int(want[n]);
        ++bad;
      }
  }
}

// A scale of 0 leaves the ratio to the two widths, so 640 -> 1280 steps half an input sample per
// output. A non-zero scale is used instead of that ratio, and off is in input samples.
struct zoom_case {
  int in, out;
  float scale, off;
  int opts;
};

// GoogleTest prints the case by its values, not as bytes.
void PrintTo(const zoom_case& c, std::ostream* os) {
  *os << c.in << " -> " << c.out << " scale " << c.scale << " offset " << c.off << " options "
      << c.opts;
}

class HZoomFormula : public ::testing::TestWithParam<zoom_case> {};

TEST_P(HZoomFormula, RowsMatchPerSampleFormula) {
  const zoom_case c = GetParam();
  for (int extra : {0, int{opts_NOLOOP}}) {
    built_zoom b(c.in, c.out, c.scale, c.off, c.opts | extra);
    ASSERT_EQ(b.result, res_OK);
    EXPECT_TRUE(b.tail_intact());
    // The length the build records may be smaller than the planned memory but not larger, since
    // callers allocate from the plan.
    EXPECT_LE(b.desc().length, b.plan.hscaler_mem);
    expect_matches_formula(b.desc(), b.dims, c.opts);
  }
}

constexpr int X2 = opts_XINTERLEAVE2;
constexpr int EXT = opts_EXTEND;
constexpr int P80 = opts_PAD_80;
constexpr int CUB = opts_CUBIC;

// The list leans on the limits: 100 -> 6400 and 4 -> 256 are exactly 64x, 1000 -> 1001 barely
// enlarges, and offsets of 11.9 and -11.9 sit just inside the 12-sample start limit.
INSTANTIATE_TEST_SUITE_P(
    Geometries, HZoomFormula,
    ::testing::Values(
        zoom_case{1280, 1920, 0, 0, 0}, zoom_case{1280, 1920, 0, 0, EXT},
        zoom_case{1280, 1920, 0, 0, P80}, zoom_case{1280, 1920, 0, 0, CUB},
        zoom_case{1280, 1920, 0, 0, CUB | EXT}, zoom_case{1280, 1920, 0, 0, CUB | P80},
        zoom_case{1280, 1920, 0, 0, X2}, zoom_case{1280, 1920, 0, 0, X2 | EXT | CUB},
        zoom_case{1282, 1922, 0, 0, X2 | P80}, zoom_case{640, 1280, 0, 0, 0},
        zoom_case{640, 1280, 0, 0, CUB | EXT}, zoom_case{1920, 3840, 0, 0, 0},
        zoom_case{100, 6400, 0, 0, EXT}, zoom_case{100, 6400, 0, 0, CUB},
        zoom_case{4, 256, 0, 0, CUB | EXT}, zoom_case{4, 256, 0, 0, X2 | EXT},
        zoom_case{1000, 1001, 0, 0, 0}, zoom_case{1000, 1001, 0, 0, CUB | EXT},
        zoom_case{333, 1000, 2.5f, -3.2f, EXT}, zoom_case{333, 1000, 2.5f, -3.2f, CUB | P80},
        zoom_case{300, 700, 2.0f, 11.9f, CUB | EXT}, zoom_case{300, 700, 2.0f, -11.9f, P80},
        zoom_case{300, 700, 1.0f, 11.5f, EXT}, zoom_case{200, 334, 1.7f, 5.25f, X2 | EXT},
        zoom_case{129, 255, 0, 0, CUB | EXT}, zoom_case{127, 128, 0, 0, P80},
        zoom_case{720, 1280, 0, 0, opts_COMPLIANT | CUB}, zoom_case{480, 1000, 0, 0, CUB | EXT}));

TEST(HZoomBuild, MemoryBoundsAndEntryChecks) {
  // 1280 -> 1920 bilinear, no loop: exactly the planned 4480 bytes fit, the
  // last parameter group needing one spare vector after it.
  built_zoom b(1280, 1920, 0, 0, opts_NOLOOP);
  EXPECT_EQ(b.plan.hscaler_mem, 4480u);
  ASSERT_EQ(b.result, res_OK);
  // 4352 is 4480 less one 128-byte vector, so losing just the spare vector is already refused. The
  // refused build leaves a length of 0 in the descriptor, which the next check reads.
  EXPECT_EQ(buildHScalerPhase2(b.dims, b.plan, b.mem(), 4352), res_BADMEMBUF);
  EXPECT_EQ(b.desc().length, 0u);
  EXPECT_EQ(buildHScalerPhase2(b.dims, b.plan, b.mem(), 383), res_BADMEMBUF);
  EXPECT_EQ(buildHScalerPhase2(b.dims, b.plan, b.mem() + 4, 4400), res_BADMEMBUF);

  built_zoom c(1280, 1920, 0, 0, opts_NOLOOP | opts_CUBIC);
  EXPECT_EQ(c.plan.hscaler_mem, 10240u);
  EXPECT_EQ(c.result, res_OK);

  // Beyond 64x: the rounded step falls below 1/64.
  hscaler_dimensions d = b.dims;
  // scale_frac counts 2^-32 of an input sample per output, so 2^26 is the 1/64 step of a 64x zoom.
  // The subtraction puts the step just under it.
  d.scale_frac = (uint64_t{1} << 26) - 513;
  EXPECT_EQ(buildHScalerPhase2(d, b.plan, b.mem(), 4480), res_BADSCALEPARM);

  // Start offsets: -12 samples is accepted, -13 and +12 are not.
  for (auto [off, want] : {std::pair{-12.0f, res_OK},
                           {-13.0f, res_BADSCALEPARM},
                           {12.0f, res_BADSCALEPARM},
                           {11.99f, res_OK}}) {
    // The accepted range is half open, from -12 up to but not including 12. Fixing the step at
    // 2^31, half a sample, leaves the start offset as the only thing that varies.
    hscaler_dimensions e{};
    ASSERT_EQ(analyzeHScale(e, 640, 1280, 2.0f, off, opts_NOLOOP), res_OK);
    e.scale_frac = uint64_t{1} << 31;
    EXPECT_EQ(buildHScalerPhase2(e, b.plan, b.mem(), 4480), want) << off;
  }

  // The last output sample must land right of input sample 0.
  hscaler_dimensions l{};
  // The start of -10 is within the allowed range, so the end decides: 199 steps of 1/64 add about
  // 3.1 samples, and the last output lands near -6.9.
  ASSERT_EQ(analyzeHScale(l, 640, 200, 64.0f, -10.0f, opts_NOLOOP), res_OK);
  EXPECT_EQ(buildHScalerPhase2(l, b.plan, b.mem(), 4480), res_BADSCALEPARM);
}

TEST(HZoomBuild, ProgramShapes) {
  // 2x zoom of 640: the pattern (640, 1, 2) becomes a LOOP of two bodies'
  // worth of processing actions.
  built_zoom loop(640, 1280, 0, 0, 0);
  ASSERT_EQ(loop.result, res_OK);
  const HScalerDesc& d = loop.desc();
  ASSERT_EQ(count_code(d, actnHZoom::LOOP), 1);
  int loop_at = 0;
  while (d.actions[loop_at].action != actnHZoom::LOOP) ++loop_at;
  int body_procs = 0;
  // The LOOP action's extr_off counts backwards to the start of the body. With LOOP at index 7 and
  // an offset of 3, the body is actions 5 and 6.
  for (int i = loop_at - d.actions[loop_at].extr_off + 1; i < loop_at; ++i)
    body_procs += is_proc(d.actions[i].action) || is_proc(d.actions[i].action2);
  EXPECT_EQ(body_procs, 2);
  EXPECT_EQ(d.actions[loop_at].parms[0], 4);
  EXPECT_GT(d.loop_count, 1);
  // 1280 outputs fill ten 128-byte vectors exactly, so the program ends with a full store. The
  // 1000 outputs further down fill seven and leave 104 bytes, which needs the partial one.
  EXPECT_EQ(d.actions[d.n_actions - 1].action, actnHZoom::FINAL_store_full);

  built_zoom flat(640, 1280, 0, 0, opts_NOLOOP);
  ASSERT_EQ(flat.result, res_OK);
  EXPECT_EQ(count_code(flat.desc(), actnHZoom::LOOP), 0);
  EXPECT_EQ(flat.desc().loop_count, 0);
  int procs = 0;
  for (int i = 0; i < flat.desc().n_actions; ++i)
    procs += is_proc(flat.desc().actions[i].action) || is_proc(flat.desc().actions[i].action2);
  // Without a loop there is one processing action for each output vector: 1280 / 128 = 10.
  EXPECT_EQ(procs, 10);

  built_zoom partial(640, 1000, 0, 0, 0);
  ASSERT_EQ(partial.result, res_OK);
  EXPECT_EQ(partial.desc().actions[partial.desc().n_actions - 1].action,
            actnHZoom::FINAL_store_partial);

  // From here to the end of the test the portable kernels are active, which the comparisons with
  // row_exec2_zoom instances depend on. Descriptors built above this line used the set active
  // before.
  const lumora_test::portable_kernels_scope portable;
  built_zoom x2(1280, 1920, 0, 0, opts_XINTERLEAVE2 | opts_CUBIC);
  ASSERT_EQ(x2.result, res_OK);
  EXPECT_EQ(x2.plan.hscaler_mem, 4480u);
  // Cubic filtering is dropped for two interleaved channels here: the option bit is cleared, the
  // bilinear executor is chosen, and the plan is the 4480 bytes of the plain bilinear case.
  EXPECT_EQ(x2.desc().options & opts_CUBIC, 0u);
  EXPECT_EQ(x2.desc().row_exec_func, &row_exec2_zoom<imode_BILIN_X2>);
  EXPECT_EQ(built_zoom(64, 128, 0, 0, opts_CUBIC).desc().row_exec_func,
            &row_exec2_zoom<imode_CUBIC>);
  EXPECT_EQ(built_zoom(64, 100, 0, 0, 0).desc().row_exec_func, &row_exec2_zoom<imode_BILIN>);
}

TEST(HZoomBuild, LoopGivesTheBytesOfTheFlatProgram) {
  for (auto [in, out, opts] : {std::tuple{640, 1280, 0},
                               {1920, 3840, 0},
                               {1920, 3840, opts_CUBIC},
                               {1280, 1920, 0},
                               {2560, 3840, opts_CUBIC | opts_EXTEND},
                               {2048, 3072, opts_XINTERLEAVE2}}) {
    built_zoom loop(in, out, 0, 0, opts);
    built_zoom flat(in, out, 0, 0, opts, opts_NOLOOP);
    ASSERT_EQ(loop.result, res_OK);
    ASSERT_EQ(flat.result, res_OK);
    // Equal bytes would prove little if both programs were flat, so the loop must really repeat
    // and its descriptor must be the shorter one.
    EXPECT_GT(loop.desc().loop_count, 2) << in << " -> " << out;
    EXPECT_EQ(flat.desc().loop_count, 0);
    EXPECT_LT(loop.desc().length, flat.desc().length);
    EXPECT_EQ(run_rows(loop.desc(), 1), run_rows(flat.desc(), 1)) << in << " -> " << out;
  }
}

TEST(HZoomBuild, LargePatternsThatDriftBuildWithoutLoop) {
  // Phase and vector alignment recur only after 25, 45 and 23 output vectors here, against 3 for
  // 1280 -> 1920. The steps 16/25, 1/45 and 1/23 have no exact binary form, so their rounding
  // error builds up over that distance.
  for (auto [in, out] : {std::pair{6400, 10000}, {385, 17325}, {490, 11270}}) {
    built_zoom b(in, out, 0, 0, 0);
    EXPECT_EQ(b.result, res_OK) << in << " -> " << out;
    if (b.result != res_OK) continue;
    EXPECT_EQ(b.desc().loop_count, 0);
    expect_matches_formula(b.desc(), b.dims, 0);
  }
}

TEST(HZoomExec, NullInputWritesNothing) {
  built_zoom b(640, 1000, 0, 0, 0);
  lumora_test::guarded_plane out(1, 1024);
  EXPECT_EQ(b.desc().row_exec_func(&b.desc(), nullptr, nullptr, out.row(0), out.row(0)), nullptr);
  // A written width of 0 makes the whole row count as canary, so even one stored byte fails the
  // test.
  EXPECT_TRUE(out.canaries_intact(0));
}

TEST(HZoomExec, CubicTableFollowsTheRule) {
  // Weights in positive form, each row summing to 128 and belonging to the phase at the same index
  // in phases. The table stores them negated, hence the minus sign in the comparison; -128 fits a
  // signed byte where 128 would not.
  const int printed[][4] = {
      {0, 128, 0, 0}, {-3, 127, 4, 0}, {-9, 111, 29, -3}, {-9, 100, 42, -5}, {-8, 72, 72, -8}};
  const int phases[] = {0, 3, 16, 21, 32};
  for (int i = 0; i < 5; ++i)
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(-CubicScaleCoeffs[phases[i]][t], printed[i][t]) << phases[i] << " " << t;
    }
  for (int p = 0; p < 64; ++p) {
    int c[4];
    lumora_test::cubic_weights(p, c);
    int sum = 0;
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(-CubicScaleCoeffs[p][t], c[t]) << p << " " << t;
      sum += CubicScaleCoeffs[p][t];
    }
    EXPECT_EQ(sum, -128);
  }
}

}  // namespace

namespace {

// Accepted geometries, drawn at random with a fixed seed: every one builds,
// and its rows follow the formula.
TEST(HZoomBuild, RandomGeometriesBuildAndMatch) {
  // The fixed seed makes every run draw the same geometries. Adding, removing or reordering a call
  // to next changes all cases after it. The low eight bits are discarded because they repeat with
  // short periods in a generator of this kind.
  uint32_t state = 12345;
  auto next = [&](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const int option_sets[] = {0,
                             opts_EXTEND,
                             opts_PAD_80,
                             opts_CUBIC,
                             opts_CUBIC | opts_EXTEND,
                             opts_XINTERLEAVE2,
                             opts_XINTERLEAVE2 | opts_EXTEND,
                             opts_CENTER,
                             opts_CUBIC | opts_420CHROMA};
  int built = 0;
  for (int i = 0; i < 3000; ++i) {
    // The argument must equal the number of entries in option_sets.
    const int opts = option_sets[next(9)];
    const bool x2 = opts & opts_XINTERLEAVE2;
    // Every fourth case draws widths up to 6003, the others up to 703, which keeps most rows
    // short. Interleaved widths are then made even, so both channels have the same number of
    // samples.
    int in = 4 + static_cast<int>(next(i % 4 == 0 ? 6000 : 700));
    if (x2) in &= ~1;
    if (in < 4) in = 4;
    const int maxout = std::min(65535, in * 64);
    // The output lies between the input width and 64 times it, capped at 65535 and at 20000 above
    // the input. The + 1 makes the upper end reachable.
    int out = in + static_cast<int>(next(static_cast<uint32_t>(std::min(maxout - in, 20000) + 1)));
    if (x2) out &= ~1;
    float scale = 0.0f, off = 0.0f;
    if (i % 3 == 1) {
      // Every third case moves the scale to between 0.9 and just under 1.1 times the width ratio,
      // then clamps it to 1..64. Its offset runs from -11.00 to 10.99 samples.
      scale =
          static_cast<float>(out) / static_cast<float>(in) * (0.9f + 0.2f * (next(1000) / 1000.0f));
      scale = std::clamp(scale, 1.0f, 64.0f);
      off = (static_cast<float>(next(2200)) - 1100.0f) / 100.0f;
    }
    hscaler_dimensions dims{};
    if (analyzeHScale(dims, in, out, scale, off, opts) != res_OK) continue;
    hscaler_resource_info plan{};
    buildHScalerPhase1(dims, opts, plan);
    if (plan.scaler_mode != mode_zoom) continue;
    // Rounding the start up to 128 bytes can cost 127 bytes, so the 128 extra keep the full
    // planned size available behind m.
    std::vector<uint8_t> mem(plan.hscaler_mem + 128);
    auto* m = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mem.data()) + 127) &
                                         ~uintptr_t{127});
    const int r = buildHScalerPhase2(dims, plan, m, plan.hscaler_mem);
    // Start positions beyond 12 input bytes and rows that end left of input
    // byte 1 are refused; nothing else is.
    const double start_bytes =
        static_cast<double>(dims.leftphase_frac) / 4294967296.0 * (x2 ? 2 : 1);
    // The step is not doubled for interleaved rows: a channel moves two bytes per step but takes a
    // step only every second output byte, so the two factors cancel.
    const double end_bytes =
        start_bytes + static_cast<double>(dims.scale_frac) / 4294967296.0 * (out - 1);
    // The limits are loosened by 0.1 from 12 and 1, so a refusal right at an edge is tolerated. A
    // refusal well inside them fails the assertion below.
    if (r == res_BADSCALEPARM && (std::fabs(start_bytes) > 11.9 || end_bytes < 1.1)) continue;
    ASSERT_EQ(r, res_OK) << in << " -> " << out << " scale " << scale << " off " << off << " opts "
                         << opts;
    ++built;
    if (i % 10 == 0) expect_matches_formula(*reinterpret_cast<const HScalerDesc*>(m), dims, opts);
  }
  // Several conditions above skip a case, so this makes sure that enough of the 3000 were really
  // built.
  EXPECT_GT(built, 1000);
}

}  // namespace

namespace {

// One row through a descriptor built by buildHScaler.
std::vector<uint8_t> scale_row(const std::vector<uint8_t>& x, int outwid, float scale, float off,
                               int opts) {
  // Up to 127 bytes go to alignment, which still leaves more than the 60 * 1024 bytes promised to
  // buildHScaler.
  std::vector<uint8_t> mem(64 * 1024);
  auto* m =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mem.data()) + 127) & ~uintptr_t{127});
  EXPECT_EQ(buildHScaler(static_cast<int>(x.size()), outwid, scale, off, m, 60 * 1024, opts),
            res_OK);
  const auto& d = *reinterpret_cast<const HScalerDesc*>(m);
  // Fixed buffers bound the callers: at most 1024 input bytes, and at most 2048 output bytes
  // including whole-vector stores.
  alignas(128) uint8_t in[1024] = {};
  alignas(128) uint8_t out[2048] = {};
  std::copy(x.begin(), x.end(), in);
  d.row_exec_func(&d, in, in, out, out);
  return {out, out + outwid};
}

TEST(HZoomExec, WorkedSamples) {
  std::vector<uint8_t> ramp(256);
  // 37 is odd, so the 256 values modulo 256 are all different and a sample fetched from a wrong
  // position cannot match by chance.
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i * 37 + 11);
  // Whole-sample positions reproduce the input for both filters.
  for (int opts : {0, int{opts_CUBIC}}) {
    const auto out = scale_row(ramp, 512, 2.0f, 0.0f, opts | opts_NOLOOP);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(out[2 * k], ramp[k]) << opts << " " << k;
  }
  // A start 0.25 samples left of the row reads the replicated first sample.
  EXPECT_EQ(scale_row(ramp, 512, 2.0f, -0.25f, opts_EXTEND)[0], ramp[0]);
  // Cubic at phase 32 (weights -8, 72, 72, -8), positions 1.5, 2.5 and 4.5
  // over 0, 0, 255, 255 repeated: 128, 255 (saturated) and 0 (saturated).
  std::vector<uint8_t> steps(256);
  for (int i = 0; i < 256; ++i) steps[i] = (i & 2) ? 255 : 0;
  // Output n sits at 0.5 * n + 0.5. Output 2 weighs 0, 0, 255, 255 to 64 * 255 / 128 = 127.5,
  // rounded up; output 4 weighs 0, 255, 255, 0 to about 287; output 8 weighs 255, 0, 0, 255 to
  // about -32.
  const auto c = scale_row(steps, 512, 2.0f, 0.5f, opts_CUBIC | opts_NOLOOP);
  EXPECT_EQ(c[2], 128);
  EXPECT_EQ(c[4], 255);
  EXPECT_EQ(c[8], 0);
}

}  // namespace
