/*
 * Scales RGB888 rows into three planes by giving the band driver a callback that splits rows when
 * a band asks for them. The one-shot call checks the frames, then the scratch, then runs the
 * driver; its size query goes through the same driver call without output planes, so both see the
 * same sizes, edge and band count. The two prepared forms wrap the rows and run a job that is
 * already built, without checks, so the frame checks must have passed before them.
 */
#include "post_proc/rgb_planar/rgb_packed_scaler.h"

#include <algorithm>
#include <climits>

#include "hscaler/zeb_scaler_bands.h"
#include "post_proc/frame_kernels.h"
#include "utils/buffer_utils.h"

namespace Lumora {

namespace {

constexpr size_t SCRATCH_ALIGNMENT = zeb_scaler::NVEC;

// The frame's rows, de-interleaved a run of rows at a time into the driver's
// staging rows. The rows asked for next (the run after this one, as long)
// are fetched on the way: the split then finds them in the cache, as the
// vertical pass over aligned planes finds its rows.
struct packed_rows {
  const uint8_t* in;
  int width;
  int height;
  // Bytes from one row to the next; the stride in frame_params_t counts pixels. The frame checks
  // refuse a stride whose triple exceeds INT_MAX, and the cast relies on that.
  int row_bytes;

  static packed_rows of(const frame_params_t& in_params, const uint8_t* in) {
    return {in, static_cast<int>(in_params.res.width), static_cast<int>(in_params.res.height),
            static_cast<int>(3 * in_params.stride)};
  }
  // The source keeps a pointer to this object, which must stay alive and in place until the
  // driver's run returns.
  zeb_scaler::band_source source() const { return {&packed_rows::fill, this, 3}; }

  // Splits rows [first, last) into the three staging planes, whose rows lie pitch bytes apart. The
  // object is only read, so one packed_rows can serve several bands.
  static int fill(const void* ctx, int first, int last, uint8_t* const* stage, unsigned int pitch) {
    const auto* self = static_cast<const packed_rows*>(ctx);
    // Cut at the frame's end so that nothing past the last row is fetched: with 100 rows, a run of
    // 90 to 96 looks 4 rows ahead instead of 6, and a run ending at 100 looks at none.
    const RgbPlanarPtrs planes(stage[0], stage[1], stage[2]);
    // The driver staged the sizes and pitch the split accepts.
    const int ahead = std::min(last - first, self->height - last);
    active_frame_kernels().rgb_unpack(
        self->width, last - first, self->row_bytes, static_cast<int>(pitch),
        self->in + static_cast<ptrdiff_t>(first) * self->row_bytes, planes, ahead);
    return res_OK;
  }
};

// The driver's call, in bands when more than one is asked for; a query
// without output planes.
int scale_bands(int in_width, int in_height, const zeb_scaler::band_source& source, int out_width,
                int out_height, uint8_t* const* outs, unsigned int out_pitch, scaler_edge edge,
                void* scratch, unsigned int scratch_len, ThreadPool* pool, int bands) {
  const int options = scaler_edge_options(edge);
  // The single-band driver takes no pool, so pool may be null when bands is 1.
  if (bands > 1)
    return zebScalerBandedParallel(in_width, in_height, source, out_width, out_height, outs,
                                   out_pitch, nullptr, options, scratch, scratch_len, pool, bands);
  return zebScalerBanded(in_width, in_height, source, out_width, out_height, outs, out_pitch,
                         nullptr, options, scratch, scratch_len);
}

// Gives the bytes of work memory needed, or a negative value when the sizes are refused. The
// source has a null context, which fill could not use: a query must not reach it.
int query(int in_width, int in_height, int out_width, int out_height, scaler_edge edge, int bands) {
  const zeb_scaler::band_source three{&packed_rows::fill, nullptr, 3};
  return scale_bands(in_width, in_height, three, out_width, out_height, nullptr, 0, edge, nullptr,
                     0, nullptr, bands);
}

// Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647, not a negative size.
int dim(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, INT_MAX)); }

}  // namespace

int rgb_packed_scaler_get_scratch_params(int in_width, int in_height, int out_width, int out_height,
                                         size_t& scratch_size, size_t& scratch_alignment,
                                         scaler_edge edge, int bands) {
  const int need = query(in_width, in_height, out_width, out_height, edge, bands);
  // On a refusal the caller's size and alignment stay as they were.
  if (need < 0) return 1;
  scratch_size = static_cast<size_t>(need);
  scratch_alignment = SCRATCH_ALIGNMENT;
  return 0;
}

int rgb_packed_scaler_refusal(const frame_params_t& in_params, const frame_params_t& out_params,
                              const RgbPlanarPtrs& out_ptrs) {
  if (in_params.format != LUMORA_FORMAT_RGB888 || out_params.format != LUMORA_FORMAT_RGB8_PLANAR)
    return 2;
  // The product is formed in 64 bits. In 32 bits a stride of 2,000,000,000 would wrap to
  // 1,705,032,704 and pass. With the stride bounded, the width is too.
  if (in_params.stride < in_params.res.width || 3ull * in_params.stride > INT_MAX) return 3;
  // Zero needs its own test: it counts as a multiple of 128, and a zero width would let it through
  // the next test.
  if (out_params.stride == 0 || out_params.stride % zeb_scaler::NVEC != 0 ||
      out_params.stride < out_params.res.width || out_params.stride > INT_MAX)
    return 4;
  for (int k = 0; k < 3; ++k)
    if (!is_aligned(out_ptrs[k], zeb_scaler::NVEC)) return 6;
  return 0;
}

int rgb_packed_scaler(const frame_params_t& in_params, const frame_params_t& out_params,
                      const uint8_t* in, RgbPlanarPtrs& out_ptrs, uint8_t* scratch,
                      size_t scratch_size, scaler_edge edge, ThreadPool* pool, int bands) {
  const int refused = rgb_packed_scaler_refusal(in_params, out_params, out_ptrs);
  if (refused) return refused;
  if (!is_aligned(scratch, zeb_scaler::NVEC)) return 7;
  const int in_w = dim(in_params.res.width);
  const int in_h = dim(in_params.res.height);
  const int out_w = dim(out_params.res.width);
  const int out_h = dim(out_params.res.height);
  const int need = query(in_w, in_h, out_w, out_h, edge, bands);
  // The query uses the same band count as the run below, since the bands share the scratch.
  // Refused sizes give 9 here, which leaves 1 for a scaling that failed while running.
  if (need < 0 || static_cast<size_t>(need) > scratch_size) return 9;

  const packed_rows rows = packed_rows::of(in_params, in);
  const zeb_scaler::band_source source = rows.source();
  uint8_t* outs[3] = {out_ptrs[0], out_ptrs[1], out_ptrs[2]};
  // The length is clipped, not truncated: 4 GiB would otherwise turn into 0. The need is an int,
  // so the clipped length still covers it.
  const int r =
      scale_bands(in_w, in_h, source, out_w, out_h, outs, out_params.stride, edge, scratch,
                  static_cast<unsigned int>(std::min<size_t>(scratch_size, UINT_MAX)), pool, bands);
  return r == res_OK ? 0 : 1;
}

int rgb_packed_scaler_run(zeb_scaler::banded_scaler& job, const frame_params_t& in_params,
                          const frame_params_t& out_params, const uint8_t* in,
                          RgbPlanarPtrs& out_ptrs) {
  const packed_rows rows = packed_rows::of(in_params, in);
  uint8_t* outs[3] = {out_ptrs[0], out_ptrs[1], out_ptrs[2]};
  // rows is a local that the source points to; it lasts until run returns, so the job must not use
  // this source afterwards.
  return job.run(rows.source(), outs, out_params.stride) == res_OK ? 0 : 1;
}

int rgb_packed_scaler_run(zeb_scaler::parallel_banded_scaler& job, ThreadPool* pool,
                          const frame_params_t& in_params, const frame_params_t& out_params,
                          const uint8_t* in, RgbPlanarPtrs& out_ptrs) {
  const packed_rows rows = packed_rows::of(in_params, in);
  uint8_t* outs[3] = {out_ptrs[0], out_ptrs[1], out_ptrs[2]};
  return job.run(pool, rows.source(), outs, out_params.stride) == res_OK ? 0 : 1;
}

}  // namespace Lumora
