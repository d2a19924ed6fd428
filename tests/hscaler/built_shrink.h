#pragma once

// A horizontal shrink descriptor built into test-owned memory.

#include <cstdint>
#include <vector>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"

// Planning, built descriptor and memory for one horizontal geometry.
struct built_shrink {
  built_shrink() = default;
  // Plans and builds on the active kernel set; result stays an error (or the
  // build's code) when the geometry is not a shrink.
  built_shrink(int inwid, int outwid, float scale, float off, int options) {
    if (zeb_scaler::analyzeHScale(dims, inwid, outwid, scale, off, options) != res_OK) return;
    zeb_scaler::buildHScalerPhase1(dims, options, res);
    if (res.scaler_mode != zeb_scaler::mode_shrink) return;
    storage.assign(res.hscaler_mem + 128, 0);
    result = zeb_scaler::buildHScalerPhase2(dims, res, const_cast<zeb_scaler::HScalerDesc*>(desc()),
                                            res.hscaler_mem);
  }
  zeb_scaler::hscaler_dimensions dims{};
  zeb_scaler::hscaler_resource_info res{};
  std::vector<uint8_t> storage;
  int result = res_INTERNAL_ERR;
  const zeb_scaler::HScalerDesc* desc() const {
    auto p = reinterpret_cast<uintptr_t>(storage.data());
    return reinterpret_cast<const zeb_scaler::HScalerDesc*>((p + 127) & ~uintptr_t{127});
  }
};
