#include "pipeline/format_rows.h"

#include <cstring>

#include "hscaler/zeb_scaler.h"
#include "utils/kernel_sets.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

LUMORA_KERNEL_TABLE(format_row_kernels_t, format_row_kernels, active_format_row_kernels)

int view_rows::fill(const void* ctx, int first, int last, uint8_t* const* stage,
                    unsigned int pitch) {
  const auto* self = static_cast<const view_rows*>(ctx);
  const row_read_fp read = active_format_row_kernels().read_row;
  const auto n = static_cast<size_t>(self->samples);
  const size_t end = zeb_scaler::round_up_to_mulNVEC(n);
  for (int p = 0; p < self->count; ++p) {
    const plane_read& r = self->reads[p];
    for (int y = first; y < last; ++y) {
      uint8_t* dst = stage[p] + static_cast<size_t>(y - first) * pitch;
      read(r.op, self->planes[r.plane] + static_cast<size_t>(y) * self->strides[r.plane] + r.offset,
           dst, self->samples);
      std::memset(dst + n, 0, end - n);
    }
  }
  return res_OK;
}

const uint8_t* view_rows::row(const void* ctx, int p, int r) {
  const auto* self = static_cast<const view_rows*>(ctx);
  const plane_read& read = self->reads[p];
  return self->planes[read.plane] + static_cast<size_t>(r) * self->strides[read.plane] +
         read.offset;
}

bool view_rows::rows_in_place() const {
  for (int p = 0; p < count; ++p)
    if (reads[p].op != row_op::copy) return false;
  return true;
}

view_rows rows_of(const frame_view& in, const format_descriptor& d, int first, int count,
                  int samples, int x, int y) {
  view_rows v{};
  for (int k = 0; k < d.planes; ++k) {
    // A plane the view leaves out stays null: an offset on null is undefined.
    v.planes[k] = in.planes[k] ? in.planes[k] + static_cast<size_t>(y) * in.strides[k] +
                                     static_cast<size_t>(x) * d.geometry[k].unit_bytes
                               : nullptr;
    v.strides[k] = in.strides[k];
  }
  for (int p = 0; p < count; ++p) v.reads[p] = d.reads[first + p];
  v.count = count;
  v.samples = samples;
  return v;
}

}  // namespace Lumora
