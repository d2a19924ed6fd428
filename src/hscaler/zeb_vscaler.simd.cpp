// Vertical unity: every output row is one input row passed through the
// horizontal row function, shifted by whole rows. Where the rows need no
// padding on any side the image is a plain copy of rows, done as one.

#include <algorithm>

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_vscaler.h"
#include "hscaler/zeb_vscaler_frame.h"
#include "hscaler/zeb_vscaler_utils.h"
#include "utils/kernel_variant.h"
#include "utils/plane_copy.h"

namespace zeb_scaler {
// Output rows fall into three zones, written top to bottom: rows above the image, rows with an
// input row of their own, and rows below it. The crops, adjusted to the selected range, size the
// zones. Edge rows either repeat the nearest finished row or take the padding value, while the
// middle rows go through the frame's row function in pairs.
LUMORA_KERNELS_BEGIN

using zeb_vscale_local::vec_copy_with_endmask;
using zeb_vscale_local::vec_fillh_with_endmask;

int do_vunity(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf) {
  vscaler_frame frame(parms);
  int64_t range0 = 0;
  int64_t range1 = 0;
  if (!frame.select_range(vrange, 2, range0, range1)) return res_INTERNAL_ERR;

  const int64_t in_height = frame.in_height();
  const int64_t out_height = range1 - range0;
  const int out_width = frame.out_width();
  const HScalerDesc& desc = frame.desc();
  const bool need_prescale = desc.preshrink_log2 != 0;
  int64_t top_crop = int64_t{parms.ugp.left_crop} + range0;
  const int64_t bot_crop = vrange ? in_height - top_crop - out_height : parms.ugp.right_crop;

  // A negative crop counts output rows outside the image. With 10 input rows, left_crop -2 and
  // range 0 to 6, top_crop is -2 and bot_crop 6, leaving 4 middle rows.
  int64_t middle_rows =
      out_height + std::min<int64_t>(top_crop, 0) + std::min<int64_t>(bot_crop, 0);
  const int64_t copy_offset = unity_copy_offset(desc);
  // One block copy needs a constant pitch, which a range that wraps round the input ring lacks.
  if (copy_offset >= 0 && middle_rows == out_height &&
      frame.contiguous_rows(top_crop, out_height)) {
    copy_rows(frame.out_row(0), frame.out_pitch(), frame.in_row(top_crop) + copy_offset,
              frame.in_pitch(), static_cast<size_t>(out_width), static_cast<size_t>(out_height));
    return res_OK;
  }
  // The output misses the image entirely. Extending still needs one real row to repeat, so the
  // nearest edge row becomes the single middle row; otherwise the top fill below covers everything
  // and returns.
  if (middle_rows <= 0) {
    if (frame.extend()) {
      middle_rows = 1;
      top_crop = top_crop >= 0 ? in_height - 1 : 1 - out_height;
    } else {
      middle_rows = 0;
      top_crop = -out_height;
    }
  }

  int64_t outrow_pos = 0;
  int64_t inrow_pos = top_crop;
  const int64_t above = top_crop < 0 ? -top_crop : 0;
  if (above > 0) {
    outrow_pos = above;
    inrow_pos = 0;
    if (!frame.extend()) {
      for (int64_t r = 0; r < above; ++r)
        vec_fillh_with_endmask(frame.out_row(r), frame.padval(), out_width);
      if (above == out_height) return res_OK;
    }
  }

  // A pre-shrinking row function first writes the pre-shrunk row, which may
  // not fit in an output row: such rows go through two work buffers.
  uint8_t* wbuf0 = nullptr;
  uint8_t* wbuf1 = nullptr;
  if (need_prescale) {
    const unsigned int tbuf_len = desc.get_full_mem_out_width();
    if (2 * uint64_t{tbuf_len} > parms.workbuf_len) return res_BADMEMBUF;
    wbuf0 = workbuf;
    wbuf1 = workbuf + tbuf_len;
  }
  auto single_row = [&](int64_t in_pos, int64_t out_pos) {
    uint8_t* t = need_prescale ? wbuf1 : frame.out_row(out_pos);
    frame.run_row(frame.in_row(in_pos), t);
    if (need_prescale) vec_copy_with_endmask(frame.out_row(out_pos), t, out_width);
  };

  // Input row 0 is also the first middle row, so the loop runs through r == above. With above = 2,
  // output rows 0 to 2 come from input row 0, and input row 1 goes to output row 3.
  if (frame.extend() && above > 0) {
    single_row(0, 0);
    for (int64_t r = 1; r <= above; ++r)
      vec_copy_with_endmask(frame.out_row(r), frame.out_row(0), out_width);
    inrow_pos = 1;
    outrow_pos = above + 1;
    middle_rows -= 1;
  }

  for (int64_t pair = 0; pair < middle_rows / 2; ++pair) {
    const uint8_t* in0 = frame.in_row(inrow_pos);
    const uint8_t* in1 = frame.in_row(inrow_pos + 1);
    if (need_prescale) {
      frame.run_rows(in0, in1, wbuf0, wbuf1);
      vec_copy_with_endmask(frame.out_row(outrow_pos), wbuf0, out_width);
      vec_copy_with_endmask(frame.out_row(outrow_pos + 1), wbuf1, out_width);
    } else {
      frame.run_rows(in0, in1, frame.out_row(outrow_pos), frame.out_row(outrow_pos + 1));
    }
    inrow_pos += 2;
    outrow_pos += 2;
  }
  if (middle_rows % 2) {
    single_row(inrow_pos, outrow_pos);
    outrow_pos += 1;
  }

  // At least one row is finished by now, so the index cannot be negative: a range without middle
  // rows has either returned or been given one.
  const uint8_t* src_row = frame.out_row(outrow_pos - 1);
  for (int64_t r = outrow_pos; r < out_height; ++r) {
    if (frame.extend())
      vec_copy_with_endmask(frame.out_row(r), src_row, out_width);
    else
      vec_fillh_with_endmask(frame.out_row(r), frame.padval(), out_width);
  }
  return res_OK;
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
