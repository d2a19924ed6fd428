#pragma once

// The last frame a check accepted, so that a frame of the same view
// geometry and settings is accepted again without the check's scaler
// queries. The check reads no more of a view than its format, its size and
// a Bayer view's bits and packing.

#include <cstddef>

#include "pipeline/pipeline.h"

namespace Lumora {

class accepted_frame {
 public:
  // The output bytes of a frame accepted like the last one, or 0.
  size_t output_bytes(const frame_view& v, const pipeline_settings& s) const {
    const bool same = m_bytes != 0 && v.format == m_format && v.width == m_width &&
                      v.height == m_height && v.bits == m_bits && v.packing == m_packing &&
                      s == m_settings;
    return same ? m_bytes : 0;
  }
  void keep(const frame_view& v, const pipeline_settings& s, size_t bytes) {
    m_format = v.format;
    m_width = v.width;
    m_height = v.height;
    m_bits = v.bits;
    m_packing = v.packing;
    m_settings = s;
    m_bytes = bytes;
  }

 private:
  pixel_format m_format{};
  int m_width = 0;
  int m_height = 0;
  int m_bits = 0;
  raw_packing m_packing{};
  pipeline_settings m_settings;
  size_t m_bytes = 0;  // 0: none kept (an accepted output spans at least a byte)
};

}  // namespace Lumora
