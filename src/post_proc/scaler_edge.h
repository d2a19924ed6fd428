#pragma once

// What the frame scaler samples beyond the image's edges. compliant is the
// processor's defined behaviour: opts_COMPLIANT alone, so the filter taps
// that fall outside the image read zeros and the outermost output samples
// come out darker. extend adds opts_EXTEND: the same ratios and positions,
// the taps outside read the nearest edge sample, so a flat image stays flat.

#include <lumora/hscaler/zeb_scaler.h>

namespace Lumora {

enum class scaler_edge { compliant, extend };

// The scaler options the frame scaler runs with for `edge`.
constexpr int scaler_edge_options(scaler_edge edge) {
  return edge == scaler_edge::extend ? opts_COMPLIANT | opts_EXTEND : opts_COMPLIANT;
}

}  // namespace Lumora
