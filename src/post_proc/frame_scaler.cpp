/*
 * Scales one plane through zebScalerDirect and turns its outcome into small return codes. A caller
 * asks for the scratch size, allocates it, then scales with the same sizes, strides and edge. The
 * scaling call repeats the size query itself, so a scratch buffer that is too small for its
 * arguments is turned away before any output is written.
 */
#include "post_proc/frame_scaler.h"

#include <algorithm>
#include <climits>

#include "hscaler/zeb_scaler.h"
#include "post_proc/plane_checks.h"

namespace Lumora {

namespace {

// Must agree with the alignment frame_scaler tests; a smaller value here could let a buffer
// allocated as told be refused with 7.
constexpr size_t SCRATCH_ALIGNMENT = zeb_scaler::NVEC;

// Null planes and an empty work buffer make this call a measurement only: the result is a byte
// count, or negative when the scaler refuses.
int query_scratch(int in_width, int in_height, int out_width, int out_height, int in_stride,
                  int out_stride, int options) {
  return zebScalerDirect(in_width, in_height, nullptr, static_cast<unsigned int>(in_stride),
                         out_width, out_height, nullptr, static_cast<unsigned int>(out_stride),
                         nullptr, options, nullptr, 0);
}

// The scaler takes a 32-bit length; a larger buffer is offered as its first
// UINT_MAX bytes rather than as the wrapped remainder.
unsigned int scaler_workbuf_len(size_t scratch_size) {
  return static_cast<unsigned int>(std::min<size_t>(scratch_size, UINT_MAX));
}

}  // namespace

int frame_scaler_get_scratch_params(int in_width, int in_height, int out_width, int out_height,
                                    int in_stride, int out_stride, size_t& scratch_size,
                                    size_t& scratch_alignment) {
  return frame_scaler_get_scratch_params(in_width, in_height, out_width, out_height, in_stride,
                                         out_stride, scratch_size, scratch_alignment,
                                         scaler_edge::compliant);
}

int frame_scaler_get_scratch_params(int in_width, int in_height, int out_width, int out_height,
                                    int in_stride, int out_stride, size_t& scratch_size,
                                    size_t& scratch_alignment, scaler_edge edge) {
  const int need = query_scratch(in_width, in_height, out_width, out_height, in_stride, out_stride,
                                 scaler_edge_options(edge));
  if (need < 0) return 1;
  scratch_size = static_cast<size_t>(need);
  scratch_alignment = SCRATCH_ALIGNMENT;
  return 0;
}

int frame_scaler(int in_width, int in_height, int out_width, int out_height, int in_stride,
                 int out_stride, uint8_t* in_buf, uint8_t* out_buf, uint8_t* scratch,
                 size_t scratch_size) {
  return frame_scaler(in_width, in_height, out_width, out_height, in_stride, out_stride, in_buf,
                      out_buf, scratch, scratch_size, scaler_edge::compliant);
}

int frame_scaler(int in_width, int in_height, int out_width, int out_height, int in_stride,
                 int out_stride, uint8_t* in_buf, uint8_t* out_buf, uint8_t* scratch,
                 size_t scratch_size, scaler_edge edge) {
  // Indexed by the number of the failed check, 0 meaning none: a misaligned input buffer is check
  // 3 and returns 5.
  static constexpr int codes[] = {0, 3, 4, 5, 6};
  const int failed = first_failed_plane_check(in_stride, out_stride, in_buf, out_buf);
  if (failed) return codes[failed];
  if (!is_aligned(scratch, zeb_scaler::NVEC)) return 7;
  const int options = scaler_edge_options(edge);
  // Measured with the same options as the real call below, since the edge mode is part of the
  // query.
  const int need =
      query_scratch(in_width, in_height, out_width, out_height, in_stride, out_stride, options);
  // The sign is tested first, so only a non-negative need is converted to size_t.
  if (need < 0 || static_cast<size_t>(need) > scratch_size) return 9;
  const int r =
      zebScalerDirect(in_width, in_height, in_buf, static_cast<unsigned int>(in_stride), out_width,
                      out_height, out_buf, static_cast<unsigned int>(out_stride), nullptr, options,
                      scratch, scaler_workbuf_len(scratch_size));
  // With real buffers success is res_OK, not a byte count as in the query.
  return r == res_OK ? 0 : 1;
}

}  // namespace Lumora
