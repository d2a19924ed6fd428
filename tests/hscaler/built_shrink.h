#pragma once

// A horizontal shrink descriptor built into test-owned memory.

#include <cstdint>
#include <vector>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler.h"

// Planning, built descriptor and memory for one horizontal geometry.
struct built_shrink {
  zeb_scaler::hscaler_dimensions dims{};
  zeb_scaler::hscaler_resource_info res{};
  std::vector<uint8_t> storage;
  int result = res_INTERNAL_ERR;
  const zeb_scaler::HScalerDesc* desc() const {
    auto p = reinterpret_cast<uintptr_t>(storage.data());
    return reinterpret_cast<const zeb_scaler::HScalerDesc*>((p + 127) & ~uintptr_t{127});
  }
};
