#pragma once

// One plane's scaling planned and built once, then run a band of output
// rows at a time from any thread: every band reads the one descriptor and
// has its own share of the vertical work memory, so bands that cover the
// output give the bytes of zebScalerDirect, in any order and side by side.
// zebScalerParallel runs its bands through it, and a frame split into bands
// scales each band's rows of each plane with it before the band's next
// stages.

#include <cstdint>

#include "hscaler/zeb_scaler_plan.h"

namespace zeb_scaler {

class plane_bands {
 public:
  // Plans in -> out as zebScalerDirect would (scales null: derived), for
  // `bands` bands; res_OK or its code (res_BADSCALEPARM also for bands < 1
  // or work memory beyond INT_MAX).
  int plan(int in_width, int in_height, int out_width, int out_height, int options, int bands);
  // The descriptor and every band's share, 128-byte multiples.
  uint64_t work_bytes() const;
  // Builds the descriptor into work (128-aligned, work_bytes() long, kept
  // unchanged for as long as planes of this plan are run).
  int build(uint8_t* work);
  // The images the next bands read and write; a built plan serves any number
  // of frames, each bound in turn.
  void bind(const uint8_t* in_img, unsigned int in_pitch, uint8_t* out_img, unsigned int out_pitch);
  // build, then bind.
  int start(const uint8_t* in_img, unsigned int in_pitch, uint8_t* out_img, unsigned int out_pitch,
            uint8_t* work);
  // Output rows [first, last), at least two of them, with band's share.
  int run(int band, int first, int last) const;

 private:
  scaler_plan m_plan{};
  int m_options = 0;
  int m_bands = 1;
  uint64_t m_hscaler_bytes = 0;
  uint64_t m_share = 0;
  uint8_t* m_work = nullptr;
};

}  // namespace zeb_scaler
