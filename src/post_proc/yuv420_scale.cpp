#include "post_proc/yuv420_scale.h"

#include <algorithm>

#include "hscaler/zeb_scaler.h"
#include "post_proc/yuv420_frame.h"

namespace Lumora {

namespace {

bool size_scalable(resolution_t res) {
  return res.width >= 7 && res.width <= 65535 && res.height >= 7 && res.height <= 65535;
}

int plane_options(yuv420_layout_t layout, int k, int options) {
  if (k == 0) return options;
  return options | opts_420CHROMA | (layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
}

// The scaler call of plane k (zebScalerStaged, so shrinks reach 256x as on
// the RGB path); a query when in has no planes.
int scale_plane(const yuv420_frame_t& in, const yuv420_frame_t& out, int k, int options,
                void* workbuf, unsigned int workbuf_len) {
  return zebScalerStaged(static_cast<int>(yuv420_row_bytes(in, k)),
                         static_cast<int>(yuv420_plane_rows(in, k)), in.planes[k], in.strides[k],
                         static_cast<int>(yuv420_row_bytes(out, k)),
                         static_cast<int>(yuv420_plane_rows(out, k)), out.planes[k], out.strides[k],
                         nullptr, plane_options(in.layout, k, options), workbuf, workbuf_len);
}

}  // namespace

int yuv420_scale(const yuv420_frame_t& in, const yuv420_frame_t& out, int options, void* workbuf,
                 unsigned int workbuf_len) {
  const int planes = yuv420_plane_count(in.layout);
  if (planes == 0 || out.layout != in.layout) return res_BADSCALEPARM;
  if (!size_scalable(in.res) || !size_scalable(out.res)) return res_BADSCALEPARM;
  yuv420_frame_t geometry = in;
  geometry.planes[0] = geometry.planes[1] = geometry.planes[2] = nullptr;
  int need = 0;
  for (int k = 0; k < planes; ++k) {
    const int r = scale_plane(geometry, out, k, options, nullptr, 0);
    if (r < 0) return r;
    need = std::max(need, r);
  }
  if (!in.planes[0]) return need;
  if (!yuv420_planes_valid(in) || !yuv420_planes_valid(out)) return res_BADMEMBUF;
  for (int k = 0; k < planes; ++k) {
    const int r = scale_plane(in, out, k, options, workbuf, workbuf_len);
    if (r != res_OK) return r;
  }
  return res_OK;
}

}  // namespace Lumora
