/*
 * Turns the format table's reads into rows the band driver can pull. rows_of copies the reads and
 * the plane starts into a view_rows, whose source() hands out fill, which stages converted rows
 * with the kernel set active at that moment, and also row when rows_in_place finds nothing to
 * convert. A view_rows points into the view's memory and the band source points at the view_rows,
 * so both must outlive the scaling.
 */
#include "pipeline/format_rows.h"

#include <cstring>

#include "hscaler/zeb_scaler.h"
#include "utils/kernel_sets.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

LUMORA_KERNEL_TABLE(format_row_kernels_t, format_row_kernels, active_format_row_kernels)

namespace {

bool picks_every(row_op op) {
  return op == row_op::every2 || op == row_op::every3 || op == row_op::every4;
}

// How many reads from `first` on take every S-th byte of the same plane, and
// so come from one pass over its row.
int shared_pass(const plane_read* reads, int first, int count) {
  // Starts at 1 so that a copy or a word op still moves the caller's loop on by one plane. Three
  // every3 reads of one plane give 3.
  int k = 1;
  while (picks_every(reads[first].op) && first + k < count &&
         reads[first + k].plane == reads[first].plane && reads[first + k].op == reads[first].op)
    ++k;
  return k;
}

}  // namespace

int view_rows::fill(const void* ctx, int first, int last, uint8_t* const* stage,
                    unsigned int pitch) {
  const auto* self = static_cast<const view_rows*>(ctx);
  const row_read_fp read = active_format_row_kernels().read_row;
  const auto n = static_cast<size_t>(self->samples);
  // With 100 samples the end is 128 and the last 28 bytes of each staged row are zeroed below;
  // with 128 samples none are.
  const size_t end = zeb_scaler::round_up_to_mulNVEC(n);
  for (int p = 0; p < self->count;) {
    const plane_read& r = self->reads[p];
    const int k = shared_pass(self->reads, p, self->count);
    uint8_t offsets[3] = {};
    for (int j = 0; j < k; ++j) offsets[j] = self->reads[p + j].offset;
    for (int y = first; y < last; ++y) {
      // Staged rows count from the band's first row, the view's rows from the top of its planes.
      const size_t at = static_cast<size_t>(y - first) * pitch;
      uint8_t* const dst[3] = {stage[p] + at, k > 1 ? stage[p + 1] + at : nullptr,
                               k > 2 ? stage[p + 2] + at : nullptr};
      read(r.op, self->planes[r.plane] + static_cast<size_t>(y) * self->strides[r.plane], offsets,
           k, dst, self->samples);
      for (int j = 0; j < k; ++j) std::memset(dst[j] + n, 0, end - n);
    }
    p += k;
  }
  return res_OK;
}

const uint8_t* view_rows::row(const void* ctx, int p, int r) {
  const auto* self = static_cast<const view_rows*>(ctx);
  const plane_read& read = self->reads[p];
  return self->planes[read.plane] + static_cast<size_t>(r) * self->strides[read.plane] +
         read.offset;
}

// One read that is not a plain copy makes every plane go through fill.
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
