#pragma once

// One plane scaling planned and its horizontal program built once, then run
// on any number of planes of that geometry: a caller scaling the planes of
// frame after frame pays the analysis and the program build once, not per
// plane and per frame. Every run gives the bytes and the code of the
// zebScalerDirect call with the same arguments.

#include <cstdint>

#include "hscaler/zeb_scaler_plan.h"

namespace zeb_scaler {

class prepared_scaler {
 public:
  // Plans in -> out as zebScalerDirect would; res_OK or its code.
  int plan(int in_width, int in_height, int out_width, int out_height, const float* scales,
           int options);
  // Work memory of the planned job: zebScalerDirect's query for it.
  uint64_t work_bytes() const { return m_plan.mem_need_hscaler + m_plan.mem_need_vscaler; }
  // Builds the descriptor into work (128-aligned, work_bytes() long, kept by
  // the caller for as long as it runs planes); res_OK or the build's code.
  int build(uint8_t* work);
  // One plane, in and out as for zebScalerDirect.
  int run(const uint8_t* in_img, unsigned int in_pitch, uint8_t* out_img, unsigned int out_pitch);

 private:
  scaler_plan m_plan{};
  int m_out_height = 0;
  int m_options = 0;
  uint8_t* m_vwork = nullptr;  // null until built
};

}  // namespace zeb_scaler
