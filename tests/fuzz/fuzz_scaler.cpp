// zebScalerDirect (and zebScalerParallel, zebScalerStaged and the band
// driver zebScalerBanded, fed from packed RGB888 rows) with fuzzed
// sizes, scales, offsets, options and work buffers. Input rows end at inaccessible pages, the
// output and the work buffer are surrounded by canaries and end at inaccessible pages. Checked: the
// query agrees with the real call, an exact 128-aligned work buffer keeps the call off the heap, a
// refused call writes nothing, and every work-buffer variant gives the same output as a call that
// takes all its memory from the heap. The parallel entry, with 1 to 4 bands and an exact work
// buffer, must give the same result and bytes without touching the heap. zebScalerStaged must be
// zebScalerDirect wherever that accepts the call or refuses it outright (same query, code and
// bytes); where it runs two passes it is checked like zebScalerDirect (query, exact buffer off the
// heap, footprints, every work-buffer variant) against two zebScalerDirect calls. zebScalerBanded,
// in bands of 1 to 15 rows or its own size, must give that result in each of three planes split
// from packed rows that end at inaccessible pages, its query's buffer keeping it off the heap.
//
// Input layout (little-endian, from the front): in_w, in_h, out_w, out_h
// (u16 each, see size_from), scales selector (u8), 4 x (selector u8, f32),
// options (u16), work-buffer mode (u8), misalignment (u8), length delta
// (u16), output pitch extra vectors (u8), then the input samples.

#include <cmath>
#include <limits>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_bands.h"
#include "hscaler/zeb_scaler_parallel.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "support/guard_pages.h"
#include "utils/aligned_heap.h"

using namespace lumora_fuzz;

namespace {

// Sizes that make a real call cheap enough; larger valid geometries are only
// queried.
constexpr int MAX_SIDE = 4096;
constexpr long long MAX_AREA = 1 << 20;
constexpr int MAX_WORK = 64 << 20;

int size_from(uint16_t v) {
  static const int extremes[8] = {0,     3,     4,     -1,
                                  65535, 65536, 70000, std::numeric_limits<int>::min()};
  if (v & 0x8000) return extremes[v & 7];
  return v & 0x1FFF;  // 0 .. 8191
}

float scale_value(input_reader& in, int inw, int outw, bool is_scale) {
  static const float table[] = {0.0f,
                                -0.0f,
                                1.0f,
                                2.0f,
                                0.5f,
                                64.0f,
                                1.0f / 16,
                                1.0f / 64,
                                65.0f,
                                1.0f / 17,
                                1e-30f,
                                1e30f,
                                1e-45f,
                                -1.0f,
                                0.998f,
                                3.0f,
                                -3.5f,
                                1000.0f,
                                -1000.0f,
                                0.25f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
  const uint8_t sel = in.u8();
  const float raw = in.f32();
  switch (sel % 4) {
    case 0: return raw;  // any bit pattern: NaN, infinities, denormals
    case 1: return table[(sel >> 2) % (sizeof table / sizeof *table)];
    case 2:  // near the ratio of the sizes (scale) or a small offset
      if (is_scale) {
        const float ratio = inw > 0 ? static_cast<float>(outw) / static_cast<float>(inw) : 1.0f;
        return ratio * (1.0f + static_cast<float>(static_cast<int8_t>(sel)) / 4096.0f);
      }
      return static_cast<float>(static_cast<int16_t>(in.u16())) / 16.0f;
    default: return is_scale ? 0.0f : raw;
  }
}

// The work buffer a call gets, from the fuzzed mode: missing, exact
// (aligned or not), short, long, below the minimum, or a few vectors short.
struct work_variant {
  size_t len = 0;
  size_t misalign = 0;
  bool pass_null = false;
  bool exact_fit = false;  // 128-aligned and at least the query: no heap
};

work_variant make_work_variant(uint8_t wb_mode, int need, size_t misalign, size_t delta) {
  work_variant v;
  const auto n = static_cast<size_t>(need);
  switch (wb_mode) {
    case 0: v.pass_null = true; break;
    case 1: v.len = n; break;
    case 2:
      v.len = n;
      v.misalign = misalign;
      break;
    case 3: v.len = n - 1 - delta % n; break;
    case 4:
      v.len = n + delta;
      v.misalign = delta & 1 ? misalign : 0;
      break;
    case 5: v.len = delta % 1024; break;
    default: {
      const size_t cut = 128 * (1 + delta % 8);
      v.len = n > cut ? n - cut : 0;
    }
  }
  v.exact_fit = wb_mode == 1 || (wb_mode == 4 && v.misalign == 0);
  return v;
}

typedef int (*scaler_fn)(int in_width, int in_height, const uint8_t* in_img, unsigned int in_pitch,
                         int out_width, int out_height, uint8_t* out_img, unsigned int out_pitch,
                         const float* scales, int options, void* workbuf, unsigned int workbuf_len);

// One call on the fuzzed work buffer: the reference's result, at most one
// heap block (none when the buffer fits), nothing written outside the work
// buffer and the output rows. Returns the output for the caller to compare.
struct work_call {
  canary_plane out;
  work_call(scaler_fn scale, int in_w, int in_h, lumora_test::guard_page_plane& input, int out_w,
            int out_h, size_t out_pitch, const float* sc, int options, int ref, int need,
            uint8_t wb_mode, size_t misalign, size_t delta)
      : out(out_h, out_pitch) {
    const work_variant wv = make_work_variant(wb_mode, need, misalign, delta);
    guarded_block work(wv.len, wv.misalign);
    const size_t before = aligned_heap_allocation_count();
    const int r = scale(in_w, in_h, input.data(), input.pitch(), out_w, out_h, out.data(),
                        static_cast<unsigned int>(out_pitch), sc, options,
                        wv.pass_null ? nullptr : work.data(), static_cast<unsigned int>(wv.len));
    const size_t heap_blocks = aligned_heap_allocation_count() - before;
    FUZZ_CHECK_EQ(r, ref);
    FUZZ_CHECK(heap_blocks <= 1);
    if (wv.exact_fit) FUZZ_CHECK(heap_blocks == 0);
    FUZZ_CHECK(work.outside_intact());
    FUZZ_CHECK(out.only_rows_written(out_w));
  }
};

// The frame as RGB888 rows whose three channels all repeat the input plane,
// the last row ending at an inaccessible page: the band driver's packed source.
struct packed_copy {
  const uint8_t* pixels;
  int width;

  static int fill(const void* ctx, int first, int last, uint8_t* const* stage, unsigned pitch) {
    const auto* self = static_cast<const packed_copy*>(ctx);
    const Lumora::RgbPlanarPtrs out(stage[0], stage[1], stage[2]);
    const int row_bytes = 3 * self->width;
    return Lumora::rgb_packed_to_rgb_planar(self->width, last - first, row_bytes,
                                            static_cast<int>(pitch),
                                            self->pixels + size_t(first) * row_bytes, out) == 0
               ? res_OK
               : res_INTERNAL_ERR;
  }
};

// The band driver, fed from packed rows in bands of band_rows (0: its own
// choice), against the whole-plane result: same code, the same bytes in
// each of the three planes, the query's buffer keeps it off the heap.
void check_banded(int in_w, int in_h, lumora_test::guard_page_plane& input, int out_w, int out_h,
                  size_t out_pitch, const float* sc, int options, int ref, canary_plane& ref_out,
                  int band_rows) {
  lumora_test::guard_page_block packed(in_h, 3 * in_w);
  for (int r = 0; r < in_h; ++r) {
    uint8_t* row = packed.row(r);
    for (int x = 0; x < in_w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = input.row(r)[x];
  }
  const packed_copy src{packed.data(), in_w};
  const zeb_scaler::band_source source{&packed_copy::fill, &src, 3};
  const int bneed = zebScalerBanded(in_w, in_h, source, out_w, out_h, nullptr, 0, sc, options,
                                    nullptr, 0, band_rows);
  FUZZ_CHECK(bneed >= 0 || bneed == ref);
  if (bneed < 0 || bneed > MAX_WORK) return;
  guarded_block work(static_cast<size_t>(bneed));
  canary_plane outs[3] = {{out_h, out_pitch}, {out_h, out_pitch}, {out_h, out_pitch}};
  uint8_t* out_planes[3] = {outs[0].data(), outs[1].data(), outs[2].data()};
  const size_t before = aligned_heap_allocation_count();
  const int r = zebScalerBanded(in_w, in_h, source, out_w, out_h, out_planes,
                                static_cast<unsigned int>(out_pitch), sc, options, work.data(),
                                static_cast<unsigned int>(bneed), band_rows);
  FUZZ_CHECK_EQ(r, ref);
  FUZZ_CHECK(aligned_heap_allocation_count() == before);
  FUZZ_CHECK(work.outside_intact());
  for (canary_plane& o : outs) {
    FUZZ_CHECK(o.only_rows_written(out_w));
    if (ref != res_OK) continue;
    for (int row = 0; row < out_h; ++row)
      FUZZ_CHECK(std::memcmp(o.row(row), ref_out.row(row), static_cast<size_t>(out_w)) == 0);
  }
}

// A call zebScalerDirect refuses and zebScalerStaged runs in two passes:
// against pass 1 and pass 2 by hand, all memory from the heap.
void check_staged(int in_w, int in_h, lumora_test::guard_page_plane& input, int out_w, int out_h,
                  size_t out_pitch, const float* sc, int options, int sneed, uint8_t wb_mode,
                  size_t misalign, size_t delta) {
  int mid_w = 0;
  int mid_h = 0;
  FUZZ_CHECK(zebScalerStagedSize(in_w, in_h, out_w, out_h, sc, &mid_w, &mid_h));
  const size_t mid_pitch = round_up(static_cast<size_t>(mid_w), 128);
  canary_plane mid(mid_h, mid_pitch);
  canary_plane ref_out(out_h, out_pitch);
  int ref =
      zebScalerDirect(in_w, in_h, input.data(), input.pitch(), mid_w, mid_h, mid.data(),
                      static_cast<unsigned int>(mid_pitch), sc, options & ~opts_VFLIP, nullptr, 0);
  if (ref == res_OK)
    ref = zebScalerDirect(mid_w, mid_h, mid.data(), static_cast<unsigned int>(mid_pitch), out_w,
                          out_h, ref_out.data(), static_cast<unsigned int>(out_pitch), nullptr,
                          options, nullptr, 0);

  canary_plane heap_out(out_h, out_pitch);
  const size_t before_heap = aligned_heap_allocation_count();
  const int h =
      zebScalerStaged(in_w, in_h, input.data(), input.pitch(), out_w, out_h, heap_out.data(),
                      static_cast<unsigned int>(out_pitch), sc, options, nullptr, 0);
  FUZZ_CHECK_EQ(h, ref);
  FUZZ_CHECK(aligned_heap_allocation_count() == before_heap + 1);
  FUZZ_CHECK(heap_out.only_rows_written(out_w));

  work_call call(zebScalerStaged, in_w, in_h, input, out_w, out_h, out_pitch, sc, options, ref,
                 sneed, wb_mode, misalign, delta);
  check_banded(in_w, in_h, input, out_w, out_h, out_pitch, sc, options, ref, ref_out,
               static_cast<int>(delta & 15));
  if (ref != res_OK) return;
  for (int row = 0; row < out_h; ++row) {
    FUZZ_CHECK(std::memcmp(call.out.row(row), ref_out.row(row), static_cast<size_t>(out_w)) == 0);
    FUZZ_CHECK(std::memcmp(heap_out.row(row), ref_out.row(row), static_cast<size_t>(out_w)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input_reader in(data, size);
  const int in_w = size_from(in.u16());
  const int in_h = size_from(in.u16());
  const int out_w = size_from(in.u16());
  const int out_h = size_from(in.u16());
  const bool have_scales = in.flag();
  float scales[4];
  scales[0] = scale_value(in, in_w, out_w, true);
  scales[1] = scale_value(in, in_h, out_h, true);
  scales[2] = scale_value(in, in_w, out_w, false);
  scales[3] = scale_value(in, in_h, out_h, false);
  const uint16_t opt_raw = in.u16();
  const int options = (opt_raw & 0x8000) ? opt_raw : (opt_raw & 0x1FF);
  const uint8_t wb_mode = in.u8() % 7;
  const size_t misalign = 1 + in.u8() % 127;
  const size_t delta = in.u16();
  const size_t out_pitch_extra = 128 * (in.u8() % 3);
  const float* sc = have_scales ? scales : nullptr;

  const size_t before_query = aligned_heap_allocation_count();
  const int need =
      zebScalerDirect(in_w, in_h, nullptr, 0, out_w, out_h, nullptr, 0, sc, options, nullptr, 0);
  FUZZ_CHECK(aligned_heap_allocation_count() == before_query);
  if (need >= 0) {
    FUZZ_CHECK(need >= 1024 && need % 128 == 0);
  } else {
    FUZZ_CHECK(need >= res_LOOP_ERR);
  }
  // Where zebScalerDirect answers, zebScalerStaged gives the same answer;
  // where it refuses, zebScalerStaged either gives the same code or runs two
  // passes (a derived shrink beyond 16x).
  const size_t before_staged_query = aligned_heap_allocation_count();
  const int sneed =
      zebScalerStaged(in_w, in_h, nullptr, 0, out_w, out_h, nullptr, 0, sc, options, nullptr, 0);
  FUZZ_CHECK(aligned_heap_allocation_count() == before_staged_query);
  if (need >= 0 || sneed < 0) FUZZ_CHECK_EQ(sneed, need);
  if (sneed >= 0) FUZZ_CHECK(sneed >= 1024 && sneed % 128 == 0);
  // A refused geometry is refused by the real call too, before anything is
  // read or written: tiny guarded buffers show that.
  if (sneed < 0) {
    guarded_block tiny_in(128), tiny_out(128), tiny_work(2048);
    const int r = zebScalerDirect(in_w, in_h, tiny_in.data(), 128, out_w, out_h, tiny_out.data(),
                                  128, sc, options, tiny_work.data(), 2048);
    const int rs = zebScalerStaged(in_w, in_h, tiny_in.data(), 128, out_w, out_h, tiny_out.data(),
                                   128, sc, options, tiny_work.data(), 2048);
    FUZZ_CHECK_EQ(r, need);
    FUZZ_CHECK_EQ(rs, need);
    FUZZ_CHECK(tiny_out.outside_intact());
    for (size_t i = 0; i < 128; ++i) FUZZ_CHECK(tiny_out.data()[i] == CANARY);
    return 0;
  }
  if (in_w > MAX_SIDE || in_h > MAX_SIDE || out_w > MAX_SIDE || out_h > MAX_SIDE ||
      static_cast<long long>(in_w) * in_h > MAX_AREA ||
      static_cast<long long>(out_w) * out_h > MAX_AREA || sneed > MAX_WORK)
    return 0;

  lumora_test::guard_page_plane input(in_h, in_w);
  {
    const uint8_t* samples = in.rest();
    const size_t n = in.rest_size();
    const size_t row_bytes = round_up(static_cast<size_t>(in_w), 128);
    size_t k = 0;
    for (int r = 0; r < in_h; ++r)
      for (size_t x = 0; x < row_bytes; ++x, ++k)
        input.row(r)[x] = n ? samples[k % n] : static_cast<uint8_t>(k * 2654435761u >> 24);
  }
  const size_t out_pitch = round_up(static_cast<size_t>(out_w), 128) + out_pitch_extra;
  if (need < 0) {
    check_staged(in_w, in_h, input, out_w, out_h, out_pitch, sc, options, sneed, wb_mode, misalign,
                 delta);
    return 0;
  }

  // Reference: all memory from the heap.
  canary_plane ref_out(out_h, out_pitch);
  const size_t before_ref = aligned_heap_allocation_count();
  const int ref =
      zebScalerDirect(in_w, in_h, input.data(), input.pitch(), out_w, out_h, ref_out.data(),
                      static_cast<unsigned int>(out_pitch), sc, options, nullptr, 0);
  FUZZ_CHECK(aligned_heap_allocation_count() == before_ref + 1);
  FUZZ_CHECK(ref_out.only_rows_written(out_w));
  if (ref != res_OK) FUZZ_CHECK(ref_out.untouched());

  work_call call(zebScalerDirect, in_w, in_h, input, out_w, out_h, out_pitch, sc, options, ref,
                 need, wb_mode, misalign, delta);
  for (int row = 0; row < out_h; ++row)
    FUZZ_CHECK(std::memcmp(call.out.row(row), ref_out.row(row), static_cast<size_t>(out_w)) == 0);

  canary_plane sout(out_h, out_pitch);
  FUZZ_CHECK_EQ(zebScalerStaged(in_w, in_h, input.data(), input.pitch(), out_w, out_h, sout.data(),
                                static_cast<unsigned int>(out_pitch), sc, options, nullptr, 0),
                ref);
  FUZZ_CHECK(sout.only_rows_written(out_w));
  for (int row = 0; row < out_h; ++row)
    FUZZ_CHECK(std::memcmp(sout.row(row), ref_out.row(row), static_cast<size_t>(out_w)) == 0);

  check_banded(in_w, in_h, input, out_w, out_h, out_pitch, sc, options, ref, ref_out,
               static_cast<int>(delta & 15));

  static ThreadPool pool(2);
  const int slices = 1 + static_cast<int>(delta >> 14);
  const int pneed = zebScalerParallel(in_w, in_h, nullptr, 0, out_w, out_h, nullptr, 0, sc, options,
                                      nullptr, 0, pool, slices);
  FUZZ_CHECK(pneed >= need && pneed % 128 == 0);
  if (pneed > MAX_WORK) return 0;
  guarded_block pwork(static_cast<size_t>(pneed));
  canary_plane pout(out_h, out_pitch);
  const size_t before_parallel = aligned_heap_allocation_count();
  const int pr = zebScalerParallel(in_w, in_h, input.data(), input.pitch(), out_w, out_h,
                                   pout.data(), static_cast<unsigned int>(out_pitch), sc, options,
                                   pwork.data(), static_cast<unsigned int>(pneed), pool, slices);
  FUZZ_CHECK_EQ(pr, ref);
  FUZZ_CHECK(aligned_heap_allocation_count() == before_parallel);
  FUZZ_CHECK(pwork.outside_intact());
  FUZZ_CHECK(pout.only_rows_written(out_w));
  for (int row = 0; row < out_h; ++row)
    FUZZ_CHECK(std::memcmp(pout.row(row), ref_out.row(row), static_cast<size_t>(out_w)) == 0);
  return 0;
}
