/*
 * Resizes a 4:2:0 frame by running the image scaler once per plane, with plane sizes taken from
 * the frame geometry. Each call first runs a query pass over all planes, which checks the ratios
 * and finds the largest work memory, and only then a pass that writes. Both passes go through the
 * same helper with the same options and band count, so the size reported is the size the real
 * calls use.
 */
#include "post_proc/yuv420_scale.h"

#include <algorithm>

#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_parallel.h"
#include "post_proc/yuv420_frame.h"

namespace Lumora {

namespace {

// Seven is the least size whose chroma still has 4 samples: (7 + 1) / 2 = 4, while 6 would give 3.
bool size_scalable(resolution_t res) {
  return res.width >= 7 && res.width <= 65535 && res.height >= 7 && res.height <= 65535;
}

int plane_options(yuv420_layout_t layout, int k, int options) {
  if (k == 0) return options;
  return options | opts_420CHROMA | (layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
}

// A query runs nothing on its pool.
ThreadPool& no_threads() {
  static ThreadPool pool(ThreadPool::caller_thread);
  return pool;
}

// The scaler call of plane k (zebScalerStaged, so shrinks reach 256x as on
// the RGB path; one pass in bands when asked for); a query when in has no
// planes.
int scale_plane(const yuv420_frame_t& in, const yuv420_frame_t& out, int k, int options,
                void* workbuf, unsigned int workbuf_len, ThreadPool* pool, int bands) {
  // Widths are in bytes, so an NV12 chroma plane is scaled as one plane twice its sample width,
  // and the interleave option keeps U and V apart.
  const int in_w = static_cast<int>(yuv420_row_bytes(in, k));
  const int in_h = static_cast<int>(yuv420_plane_rows(in, k));
  const int out_w = static_cast<int>(yuv420_row_bytes(out, k));
  const int out_h = static_cast<int>(yuv420_plane_rows(out, k));
  const int opts = plane_options(in.layout, k, options);
  int mid_w = 0;
  int mid_h = 0;
  // Bands are used only when the size query returns 0, that is when one pass is enough; otherwise
  // the staged call below runs the plane as a single band.
  if (bands > 1 && !zebScalerStagedSize(in_w, in_h, out_w, out_h, nullptr, &mid_w, &mid_h))
    return zebScalerParallel(in_w, in_h, in.planes[k], in.strides[k], out_w, out_h, out.planes[k],
                             out.strides[k], nullptr, opts, workbuf, workbuf_len,
                             pool ? *pool : no_threads(), bands);
  return zebScalerStaged(in_w, in_h, in.planes[k], in.strides[k], out_w, out_h, out.planes[k],
                         out.strides[k], nullptr, opts, workbuf, workbuf_len);
}

}  // namespace

int yuv420_scale(const yuv420_frame_t& in, const yuv420_frame_t& out, int options, void* workbuf,
                 unsigned int workbuf_len) {
  return yuv420_scale(in, out, options, workbuf, workbuf_len, nullptr, 1);
}

int yuv420_scale(const yuv420_frame_t& in, const yuv420_frame_t& out, int options, void* workbuf,
                 unsigned int workbuf_len, ThreadPool* pool, int bands) {
  if (bands < 1) return res_BADSCALEPARM;
  const int planes = yuv420_plane_count(in.layout);
  if (planes == 0 || out.layout != in.layout) return res_BADSCALEPARM;
  if (!size_scalable(in.res) || !size_scalable(out.res)) return res_BADSCALEPARM;
  yuv420_frame_t geometry = in;
  // Null planes turn the calls of the next loop into queries, even when the caller passed real
  // planes, so a refused ratio is found before a byte is written.
  geometry.planes[0] = geometry.planes[1] = geometry.planes[2] = nullptr;
  int need = 0;
  for (int k = 0; k < planes; ++k) {
    const int r = scale_plane(geometry, out, k, options, nullptr, 0, pool, bands);
    if (r < 0) return r;
    // The planes are scaled one after another and share one buffer, so the largest need counts,
    // not the sum.
    need = std::max(need, r);
  }
  if (!in.planes[0]) return need;
  if (!yuv420_planes_valid(in) || !yuv420_planes_valid(out)) return res_BADMEMBUF;
  for (int k = 0; k < planes; ++k) {
    const int r = scale_plane(in, out, k, options, workbuf, workbuf_len, pool, bands);
    if (r != res_OK) return r;
  }
  return res_OK;
}

}  // namespace Lumora
