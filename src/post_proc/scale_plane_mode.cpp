/*
 * Turns a scaling mode into a rectangle, one stretch to or from it and, for fit, a border around
 * the result. scale_plane_mode first has plan_mode find the window through scale_mode_window,
 * decide how a window off the 128-byte grid is reached, and add up the work memory; a null input
 * ends there with that sum. A real call makes the same plan again, checks the planes, divides the
 * work memory and runs the stretch, after which fit copies any staged content and pads. The plan
 * is rebuilt from the arguments, so a queried size holds only for the same sizes, mode and
 * options.
 */
#include "post_proc/scale_plane_mode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_bands.h"
#include "hscaler/zeb_scaler_plan.h"
#include "utils/buffer_utils.h"

namespace Lumora {

namespace {

using zeb_scaler::NVEC;
using zeb_scaler::round_up_to_mulNVEC;

constexpr int MIN_SIDE = 4;
constexpr int MAX_SIDE = 65535;
constexpr uint8_t GRAY = 0x80;

bool valid_side(int v) { return v >= MIN_SIDE && v <= MAX_SIDE; }

unsigned int pitch_for(int width) { return round_up_to_mulNVEC(static_cast<unsigned int>(width)); }

// floor(v + 0.5), capped at `limit`.
int rounded_side(double v, int limit) {
  // The cap keeps a window side within its plane even if the single-precision scale rounds the
  // wrong way, so the centring offsets cannot turn negative.
  return static_cast<int>(std::min(std::floor(v + 0.5), static_cast<double>(limit)));
}

// A call's inner stretch. A fill window that does not start on a 128-byte
// boundary is read where it lies when its shrink pre-shrinks the rows (the
// only reader of its rows then takes any address); otherwise through the
// band driver, which stages just the rows each band needs. A fit whose
// content does not start on one is scaled into an aligned staging plane of
// the content's size (0 bytes otherwise).
struct mode_plan {
  scale_window window;
  int from_w, from_h, to_w, to_h;
  bool banded;
  uint64_t staging_bytes;
  unsigned int stretch_bytes;
};

// The rows of a window of a plane, copied into the band driver's staging
// rows (zeros after the window's width), or read where they lie.
struct window_rows {
  // Points at the window's top left sample, so row numbers count from the window's first row, not
  // the plane's.
  const uint8_t* origin;
  unsigned int pitch;
  int width;

  static int fill(const void* ctx, int first, int last, uint8_t* const* stage,
                  unsigned int stage_pitch) {
    const auto* self = static_cast<const window_rows*>(ctx);
    for (int r = first; r < last; ++r) {
      // The staging rows start at `first`, hence the index r - first; stage_pitch must be at least
      // the window's width or the zero fill's length would wrap.
      uint8_t* row = stage[0] + static_cast<size_t>(r - first) * stage_pitch;
      std::memcpy(row, self->origin + static_cast<size_t>(r) * self->pitch,
                  static_cast<size_t>(self->width));
      std::memset(row + self->width, 0, stage_pitch - static_cast<unsigned int>(self->width));
    }
    return res_OK;
  }
  static const uint8_t* row(const void* ctx, int, int r) {
    const auto* self = static_cast<const window_rows*>(ctx);
    return self->origin + static_cast<size_t>(r) * self->pitch;
  }
};

// For the size query only: its context is null, which fill would dereference, so it must not be
// used for a call that reads rows.
const zeb_scaler::band_source one_plane_query{&window_rows::fill, nullptr, 1};

// Whether the window's rows can be read in place: one pass whose
// horizontal pre-shrink reads every input row, and rows that, from the
// window's left edge up to its width rounded up to 128, stay within the
// plane's rows rounded up to 128 (what every call may read).
bool window_in_place(int in_w, const scale_window& w, int to_w, int to_h, int options) {
  // For example, a 1080 wide window at x = 420 of a 1920 wide plane reaches 420 + 1152 = 1572,
  // within 1920; a 600 wide one at x = 20 of a 640 wide plane reaches 660, beyond 640, and is
  // refused.
  const uint64_t reach = uint64_t{static_cast<unsigned int>(w.x)} + pitch_for(w.width);
  if (reach > pitch_for(in_w)) return false;
  zeb_scaler::scaler_plan plan;
  // A failed plan only means "not in place": the window then goes to the band driver, whose own
  // size query in plan_mode settles whether the stretch is accepted.
  if (zeb_scaler::plan_scaler(plan, w.width, w.height, to_w, to_h, nullptr, options) != res_OK)
    return false;
  const bool vertical_shrink = plan.vparms.vdims.scale_frac > (uint64_t{1} << 32);
  return plan.hs_resources.scaler_mode == zeb_scaler::mode_shrink &&
         plan.hs_resources.preshrink_log2 >= 1 && vertical_shrink;
}

int plan_mode(int in_w, int in_h, int out_w, int out_h, scale_mode mode, int options,
              mode_plan& p) {
  int r = scale_mode_window(in_w, in_h, out_w, out_h, mode, p.window);
  if (r != res_OK) return r;
  if (mode != scale_mode::stretch && (options & opts_XINTERLEAVE2)) return res_BADSCALEPARM;
  const scale_window& w = p.window;
  p.from_w = mode == scale_mode::fill ? w.width : in_w;
  p.from_h = mode == scale_mode::fill ? w.height : in_h;
  p.to_w = mode == scale_mode::fit ? w.width : out_w;
  p.to_h = mode == scale_mode::fit ? w.height : out_h;
  // Stretch has x = 0 and so is never off the grid. Fill of 1920x1080 into 224x224 gives a
  // 1080x1080 window at x = 420, and 420 % 128 = 36, so it is.
  const bool off_grid = w.x % NVEC != 0;
  p.banded =
      off_grid && mode == scale_mode::fill && !window_in_place(in_w, w, p.to_w, p.to_h, options);
  // Fit of 1080x1920 into 640x640 has 360x640 content at x = 140, so it stages 384 * 640 = 245760
  // bytes. The product is taken in 64 bits because the largest sides would overflow 32.
  p.staging_bytes =
      off_grid && mode == scale_mode::fit ? uint64_t{pitch_for(w.width)} * w.height : 0;
  r = p.banded ? zebScalerBanded(p.from_w, p.from_h, one_plane_query, p.to_w, p.to_h, nullptr, 0,
                                 nullptr, options, nullptr, 0)
               : zebScalerStaged(p.from_w, p.from_h, nullptr, 0, p.to_w, p.to_h, nullptr, 0,
                                 nullptr, options, nullptr, 0);
  if (r < 0) return r;
  // The query returns the sum as an int, with negative values kept for errors, so a larger total
  // has to be refused here.
  if (p.staging_bytes + static_cast<uint64_t>(r) > INT_MAX) return res_BADSCALEPARM;
  p.stretch_bytes = static_cast<unsigned int>(r);
  return res_OK;
}

bool plane_ok(const uint8_t* p, unsigned int pitch, int width) {
  // A multiple of 128 that covers the width also covers the width rounded up to 128, which is what
  // the scaler may read of each row. The INT_MAX limit keeps the later casts of the pitch to int
  // exact.
  return is_aligned(p, NVEC) && pitch % NVEC == 0 && pitch >= static_cast<unsigned int>(width) &&
         pitch <= INT_MAX;
}

}  // namespace

int scale_mode_window(int in_width, int in_height, int out_width, int out_height, scale_mode mode,
                      scale_window& window) {
  if (!valid_side(in_width) || !valid_side(in_height) || !valid_side(out_width) ||
      !valid_side(out_height))
    return res_BADSCALEPARM;
  const float gx = static_cast<float>(out_width) / static_cast<float>(in_width);
  const float gy = static_cast<float>(out_height) / static_cast<float>(in_height);
  scale_window w{0, 0, out_width, out_height};
  if (mode == scale_mode::fit) {
    const double g = std::min(gx, gy);
    w.width = rounded_side(in_width * g, out_width);
    w.height = rounded_side(in_height * g, out_height);
    w.x = (out_width - w.width) / 2;
    w.y = (out_height - w.height) / 2;
  } else if (mode == scale_mode::fill) {
    const double g = std::max(gx, gy);
    w.width = rounded_side(out_width / g, in_width);
    w.height = rounded_side(out_height / g, in_height);
    w.x = (in_width - w.width) / 2;
    w.y = (in_height - w.height) / 2;
  }
  // Very uneven shapes end here: fit of 4000x4 into 640x640 has g = 0.16 and a height of
  // floor(0.64 + 0.5) = 1.
  if (w.width < MIN_SIDE || w.height < MIN_SIDE) return res_BADSCALEPARM;
  window = w;
  return res_OK;
}

void pad_outside_window(uint8_t* out, unsigned int pitch, int out_w, int out_h,
                        const scale_window& c, pad_mode pad) {
  const auto row = [&](int y) { return out + static_cast<size_t>(y) * pitch; };
  const bool extend = pad == pad_mode::extend;
  const uint8_t value = pad == pad_mode::gray ? GRAY : 0;
  const int right = c.x + c.width;
  // The window's own rows are completed to full width first, because with extend the rows above
  // and below are copies of them; the corners thus get the nearest corner sample. The window must
  // be non-empty and lie within the plane.
  for (int y = c.y; y < c.y + c.height; ++y) {
    uint8_t* r = row(y);
    std::memset(r, extend ? r[c.x] : value, static_cast<size_t>(c.x));
    std::memset(r + right, extend ? r[right - 1] : value, static_cast<size_t>(out_w - right));
  }
  for (int y = 0; y < out_h; ++y) {
    if (y >= c.y && y < c.y + c.height) continue;
    if (extend)
      std::memcpy(row(y), row(y < c.y ? c.y : c.y + c.height - 1), static_cast<size_t>(out_w));
    else
      std::memset(row(y), value, static_cast<size_t>(out_w));
  }
}

int scale_plane_mode(int in_width, int in_height, const uint8_t* in_img, unsigned int in_pitch,
                     int out_width, int out_height, uint8_t* out_img, unsigned int out_pitch,
                     scale_mode mode, pad_mode pad, int options, void* workbuf,
                     unsigned int workbuf_len) {
  mode_plan p;
  const int r = plan_mode(in_width, in_height, out_width, out_height, mode, options, p);
  if (r != res_OK) return r;
  if (!in_img) return static_cast<int>(p.staging_bytes + p.stretch_bytes);
  if (!plane_ok(in_img, in_pitch, in_width) || !plane_ok(out_img, out_pitch, out_width))
    return res_BADMEMBUF;

  // The plan's two regions: the staging plane, then the stretch's memory.
  zeb_scaler::scaler_memory mem;
  if (!mem.place(workbuf, workbuf_len, p.staging_bytes, p.stretch_bytes)) return res_BADMEMBUF;
  // The accessor names do not match the use here: hscaler() is the staging plane and vscaler() the
  // stretch's memory. The staging pointer is used only when staging_bytes is not 0.
  uint8_t* staging = mem.hscaler();
  const scale_window& w = p.window;
  const auto stretch = [&](const uint8_t* from, unsigned int from_pitch, uint8_t* to,
                           unsigned int to_pitch) {
    return zebScalerStaged(p.from_w, p.from_h, from, from_pitch, p.to_w, p.to_h, to, to_pitch,
                           nullptr, options, mem.vscaler(), p.stretch_bytes);
  };
  if (mode == scale_mode::stretch) return stretch(in_img, in_pitch, out_img, out_pitch);
  if (mode == scale_mode::fill) {
    const uint8_t* crop = in_img + static_cast<size_t>(w.y) * in_pitch + w.x;
    // Taken by windows on the grid and by those window_in_place accepted; the crop pointer of the
    // latter is not 128-byte aligned.
    if (!p.banded) return stretch(crop, in_pitch, out_img, out_pitch);
    const window_rows rows{crop, in_pitch, w.width};
    uint8_t* const outs[1] = {out_img};
    return zebScalerBanded(p.from_w, p.from_h, {&window_rows::fill, &rows, 1, &window_rows::row},
                           p.to_w, p.to_h, outs, out_pitch, nullptr, options, mem.vscaler(),
                           p.stretch_bytes);
  }
  uint8_t* content = out_img + static_cast<size_t>(w.y) * out_pitch + w.x;
  // Without staging, x is a multiple of 128, so the content's address is as aligned as the output
  // plane and the stretch can write there directly.
  const int s = p.staging_bytes == 0 ? stretch(in_img, in_pitch, content, out_pitch)
                                     : stretch(in_img, in_pitch, staging, pitch_for(w.width));
  if (s != res_OK) return s;
  if (p.staging_bytes != 0)
    opt_memcpy_rect(content, w.width, w.height, static_cast<int>(out_pitch), staging,
                    static_cast<int>(pitch_for(w.width)));
  // Must come after the content is in place, since extend reads the content's edge samples from
  // the output.
  pad_outside_window(out_img, out_pitch, out_width, out_height, w, pad);
  return res_OK;
}

}  // namespace Lumora
