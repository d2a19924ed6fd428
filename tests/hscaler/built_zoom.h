/*
 * Plans a zoom geometry, builds its descriptor in a vector the struct owns, and lets a test check
 * that the build kept to the planned size. The constructor runs the analysis, phase 1 and phase 2
 * in that order; desc() and tail_intact() find the result through the same aligned mem().
 */
#pragma once

// A horizontal zoom descriptor built into test-owned memory, with canaries
// after the planned size.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_hscaler_build.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_scaler_common.h"

// Planning, built descriptor and 128-aligned memory for one geometry.
struct built_zoom {
  zeb_scaler::hscaler_dimensions dims{};
  zeb_scaler::hscaler_resource_info plan{};
  std::vector<uint8_t> storage;
  int result = res_OK;

  built_zoom(int in, int out, float scale, float off, int opts, int phase2_opts = 0) {
    EXPECT_EQ(zeb_scaler::analyzeHScale(dims, in, out, scale, off, opts), res_OK);
    zeb_scaler::buildHScalerPhase1(dims, opts, plan);
    EXPECT_EQ(plan.scaler_mode, zeb_scaler::mode_zoom);
    // Added after phase 1, so the planned size does not reflect these bits.
    plan.options |= phase2_opts;
    // Aligning skips at most 127 bytes, so the last 128 leave room for all 256 canary bytes.
    storage.assign(plan.hscaler_mem + 2 * 128 + 128, 0xA5);
    result = zeb_scaler::buildHScalerPhase2(dims, plan, mem(), plan.hscaler_mem);
  }
  uint8_t* mem() {
    auto p = reinterpret_cast<uintptr_t>(storage.data());
    return reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127});
  }
  const zeb_scaler::HScalerDesc& desc() {
    return *reinterpret_cast<const zeb_scaler::HScalerDesc*>(mem());
  }
  bool tail_intact() {
    for (size_t i = plan.hscaler_mem; i < plan.hscaler_mem + 256; ++i)
      if (mem()[i] != 0xA5) return false;
    return true;
  }
};
