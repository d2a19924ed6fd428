#pragma once

// What every vertical routine derives from its parameter pack: row addresses,
// the padding value and the checked output-row range.

#include <algorithm>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

class vscaler_frame {
 public:
  explicit vscaler_frame(const vscaler_parm_pack& parms)
      : m_parms(parms),
        m_desc(*parms.cdesc_hscaler),
        m_out_width(m_desc.get_output_width()),
        m_extend((parms.options & opts_EXTEND) != 0),
        m_padval((parms.options & opts_PAD_80) ? 0x8080 : 0),
        m_output_img(parms.output_img) {}

  // Applies vrange. A range outside 0 <= r0, r1 <= out rows, r1 - r0 >=
  // min_rows is refused (returns false) before anything is written.
  bool select_range(const int* vrange, int min_rows, int64_t& range0, int64_t& range1) {
    range0 = 0;
    range1 = m_parms.vdims.outwid;
    if (!vrange) return true;
    if (vrange[0] < 0 || vrange[1] > m_parms.vdims.outwid ||
        int64_t{vrange[1]} - vrange[0] < min_rows)
      return false;
    range0 = vrange[0];
    range1 = vrange[1];
    m_output_img += (range0 - m_parms.output_first_row) * m_parms.output_img_pitch;
    return true;
  }

  const HScalerDesc& desc() const { return m_desc; }
  int out_width() const { return m_out_width; }
  bool extend() const { return m_extend; }
  uint16_t padval() const { return m_padval; }
  int in_height() const { return m_parms.vdims.inwid; }
  // Input rows per output row, rounded up.
  int in_rows_per_out_row() const {
    return static_cast<int>((m_parms.vdims.scale_frac + 0xFFFFFFFFu) >> 32);
  }

  int64_t in_pitch() const { return m_parms.input_img_pitch; }
  int64_t out_pitch() const { return m_parms.output_img_pitch; }
  // Rows outside a ring's staged rows are never weighted in; clamping them
  // keeps every address inside the ring.
  const uint8_t* in_row(int64_t k) const {
    const int ring = m_parms.input_ring_rows;
    if (ring) k = std::clamp<int64_t>(k, m_parms.input_first_row, m_parms.input_end_row - 1) % ring;
    return m_parms.input_img + k * static_cast<int64_t>(m_parms.input_img_pitch);
  }
  // Whether rows first .. first + count - 1 lie one pitch apart.
  bool contiguous_rows(int64_t first, int64_t count) const {
    const int ring = m_parms.input_ring_rows;
    return !ring || (first >= m_parms.input_first_row && first + count <= m_parms.input_end_row &&
                     first % ring + count <= ring);
  }
  // Output row r of the selected range.
  uint8_t* out_row(int64_t r) const {
    return m_output_img + r * static_cast<int64_t>(m_parms.output_img_pitch);
  }

  void run_rows(const uint8_t* in0, const uint8_t* in1, uint8_t* out0, uint8_t* out1) const {
    m_desc.fullrow_exec_func(&m_desc, in0, in1, out0, out1);
  }
  void run_row(const uint8_t* in, uint8_t* out) const { run_rows(in, in, out, out); }

 private:
  const vscaler_parm_pack& m_parms;
  const HScalerDesc& m_desc;
  const int m_out_width;
  const bool m_extend;
  const uint16_t m_padval;
  uint8_t* m_output_img;
};

LUMORA_KERNELS_END
}  // namespace zeb_scaler
