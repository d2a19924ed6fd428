#pragma once

// The steps of one scaler call, shared by the one-thread and the parallel
// entry: analyse and plan both axes, place the work memory, build the
// horizontal descriptor and fill the vertical routine's parameters.

#include <cstdint>

#include "hscaler/zeb_hscaler.h"

namespace zeb_scaler {

struct scaler_plan {
  hscaler_dimensions hdims;
  hscaler_resource_info hs_resources;
  vscaler_parm_pack vparms;  // vdims, ugp and vscaler_funcp once planned
  uint64_t mem_need_hscaler;
  uint64_t mem_need_vscaler;  // one vertical routine's share
  bool vertical_shrink;       // the vertical routine is the shrink
  // Its weights, made once per build for every plane and band of the plan.
  int16_t vshrink_weights[128];
};

// Steps up to the memory needs; res_OK or the first failing step's code.
int plan_scaler(scaler_plan& plan, int in_width, int in_height, int out_width, int out_height,
                const float* scales, int options);

// The descriptor's and the vertical part's memory, taken from the caller's
// buffer where they fit and otherwise from one aligned heap block, which the
// object releases.
class scaler_memory {
 public:
  scaler_memory() = default;
  scaler_memory(const scaler_memory&) = delete;
  scaler_memory& operator=(const scaler_memory&) = delete;
  ~scaler_memory();

  // False when the heap block cannot be obtained.
  bool place(void* workbuf, unsigned int workbuf_len, uint64_t hscaler_bytes,
             uint64_t vscaler_bytes);
  uint8_t* hscaler() const { return m_hscaler; }
  uint8_t* vscaler() const { return m_vscaler; }

 private:
  uint8_t* m_hscaler = nullptr;
  uint8_t* m_vscaler = nullptr;
  uint8_t* m_block = nullptr;
};

// Builds the descriptor into mem_for_hscaler and fills plan.vparms for the
// whole image; the vertical work memory is left to the caller.
int build_scaler(scaler_plan& plan, uint8_t* mem_for_hscaler, const uint8_t* in_img,
                 unsigned int in_pitch, int out_height, uint8_t* out_img, unsigned int out_pitch,
                 int options);

// Where output row `row` of an image of out_height rows at out_img goes:
// counted from the bottom with opts_VFLIP.
uint8_t* output_row(uint8_t* out_img, unsigned int out_pitch, int out_height, int row, int options);

}  // namespace zeb_scaler
