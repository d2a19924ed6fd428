#pragma once

// Runs zebScalerDirect over guarded planes: input rows end at guard pages,
// output rows are canary-filled beyond out_w bytes.

#include <cstring>
#include <vector>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"
#include "support/guard_pages.h"
#include "support/guarded_buffer.h"

namespace scaler_harness {

// img holds in_h rows of in_w bytes; returns out_h rows of out_w bytes.
inline std::vector<uint8_t> scale_image(int in_w, int in_h, int out_w, int out_h,
                                        const float* scales, int options,
                                        const std::vector<uint8_t>& img, int& result,
                                        bool& canaries_ok) {
  const int out_pitch =
      static_cast<int>(zeb_scaler::round_up_to_mulNVEC(static_cast<unsigned>(out_w))) + 128;
  lumora_test::guard_page_plane in(in_h, in_w);
  for (int r = 0; r < in_h; ++r)
    std::memcpy(in.row(r), img.data() + static_cast<size_t>(r) * in_w, static_cast<size_t>(in_w));
  lumora_test::guarded_plane out(out_h, out_pitch);
  result = zebScalerDirect(in_w, in_h, in.data(), in.pitch(), out_w, out_h, out.data(),
                           static_cast<unsigned>(out_pitch), scales, options, nullptr, 0);
  canaries_ok = out.canaries_intact(out_w);
  std::vector<uint8_t> res;
  for (int r = 0; r < out_h; ++r) res.insert(res.end(), out.row(r), out.row(r) + out_w);
  return res;
}

}  // namespace scaler_harness
