/*
 * Builds 256-entry gamma tables, the identity or 255 * (x / 255)^(1 / g) rounded to nearest; with
 * g = 2.2 the entry for 128 is 186.
 */
#include <cmath>

#include "pipeline/pipeline.h"

namespace Lumora {

gamma_correction_params_t identity_lut() {
  gamma_correction_params_t p{};
  for (int x = 0; x < 256; ++x) p.lut[x] = static_cast<uint8_t>(x);
  return p;
}

gamma_correction_params_t gamma_lut(double g) {
  gamma_correction_params_t p{};
  for (int x = 0; x < 256; ++x)
    p.lut[x] = static_cast<uint8_t>(std::lround(255.0 * std::pow(x / 255.0, 1.0 / g)));
  return p;
}

// The precondition of gamma_lut, which divides by g; NaN and infinity fail too.
bool gamma_valid(double g) { return std::isfinite(g) && g > 0.0; }

}  // namespace Lumora
