// Shrinks beyond the one-pass limit of 16x: two zebScalerDirect passes
// through an intermediate plane held in the work memory.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_plan.h"

namespace {

// Shrinks an image in two direct-scaler passes when an axis with a derived scale is reduced more
// than 16 and at most 256 times. zebScalerStagedSize picks the intermediate size, and
// zebScalerStaged scales into a plane of that size and from there to the output. Both passes use
// the same work area, one after the other. Other geometries go to a single direct call with the
// caller's arguments unchanged.
constexpr int MIN_SIDE = 4;
constexpr int MAX_SIDE = 65535;
constexpr int64_t ONE_PASS_SHRINK = 16;
constexpr int64_t STAGED_SHRINK = 256;

bool valid_side(int v) { return v >= MIN_SIDE && v <= MAX_SIDE; }

// One axis: the intermediate side, and whether the axis needs it.
bool staged_side(int in, int out, bool derived, int& mid) {
  // An axis that is not staged keeps this value, so the first pass scales it fully and the second
  // leaves its size alone.
  mid = out;
  if (!derived || in <= ONE_PASS_SHRINK * out || in > STAGED_SHRINK * int64_t{out}) return false;
  // Doubling leaves the second pass a shrink of 2, 4, 8 or 16. With in = 4000 and out = 100, mid
  // becomes 200 (16 * 200 is below 4000), then 400: the passes shrink by 10 and 4.
  do {
    mid *= 2;
  } while (in > ONE_PASS_SHRINK * mid);
  return true;
}

bool is_derived(const float* scales, int axis) { return !scales || scales[axis] == 0.0f; }

uint64_t plane_bytes(int width, int height) {
  return zeb_scaler::round_up_to_mulNVEC(static_cast<unsigned int>(width)) * uint64_t(height);
}

}  // namespace

bool zebScalerStagedSize(int in_width, int in_height, int out_width, int out_height,
                         const float* scales, int* mid_width, int* mid_height) {
  *mid_width = out_width;
  *mid_height = out_height;
  if (!valid_side(in_width) || !valid_side(in_height) || !valid_side(out_width) ||
      !valid_side(out_height))
    return false;
  // Both axes are worked out before the test; a short-circuiting || could skip the height and
  // leave *mid_height at out_height.
  const bool x = staged_side(in_width, out_width, is_derived(scales, 0), *mid_width);
  const bool y = staged_side(in_height, out_height, is_derived(scales, 1), *mid_height);
  return x || y;
}

int zebScalerStaged(int in_width, int in_height, const uint8_t* in_img, unsigned int in_pitch,
                    int out_width, int out_height, uint8_t* out_img, unsigned int out_pitch,
                    const float* scales, int options, void* workbuf, unsigned int workbuf_len) {
  int mid_w = 0;
  int mid_h = 0;
  const auto direct = [&] {
    return zebScalerDirect(in_width, in_height, in_img, in_pitch, out_width, out_height, out_img,
                           out_pitch, scales, options, workbuf, workbuf_len);
  };
  if (!zebScalerStagedSize(in_width, in_height, out_width, out_height, scales, &mid_w, &mid_h))
    return direct();
  // The flip is left to the second pass, since flipping in both would cancel out.
  const int pass1_options = options & ~opts_VFLIP;
  const unsigned int mid_pitch = zeb_scaler::round_up_to_mulNVEC(static_cast<unsigned int>(mid_w));
  const int need1 = zebScalerDirect(in_width, in_height, nullptr, 0, mid_w, mid_h, nullptr, 0,
                                    scales, pass1_options, nullptr, 0);
  const int need2 = zebScalerDirect(mid_w, mid_h, nullptr, 0, out_width, out_height, nullptr, 0,
                                    nullptr, options, nullptr, 0);
  // Negative needs are error codes; the direct call then settles the result for the original
  // geometry.
  if (need1 < 0 || need2 < 0) return direct();
  const uint64_t mid_bytes = plane_bytes(mid_w, mid_h);
  const auto pass_bytes = static_cast<unsigned int>(std::max(need1, need2));
  if (mid_bytes + pass_bytes > INT_MAX) return res_BADSCALEPARM;
  if (!in_img) return static_cast<int>(mid_bytes + pass_bytes);

  // The plan's two regions: the intermediate plane, then the passes' memory.
  zeb_scaler::scaler_memory mem;
  if (!mem.place(workbuf, workbuf_len, mid_bytes, pass_bytes)) return res_BADMEMBUF;
  uint8_t* mid = mem.hscaler();
  // Explicit scales belong to unstaged axes, which this pass completes, so the next pass gets
  // none.
  const int r = zebScalerDirect(in_width, in_height, in_img, in_pitch, mid_w, mid_h, mid, mid_pitch,
                                scales, pass1_options, mem.vscaler(), pass_bytes);
  if (r != res_OK) return r;
  return zebScalerDirect(mid_w, mid_h, mid, mid_pitch, out_width, out_height, out_img, out_pitch,
                         nullptr, options, mem.vscaler(), pass_bytes);
}
