#pragma once

// The demosaicked frame of a raw view, made a band of rows at a time: rows
// [first, last) of its R, G and B planes from just the raw rows they need
// (two more above and below for the 5x5 support of mhc, the row's two cells
// for quad), with no frame-sized intermediate. The raw rows in use are kept
// as 8-bit samples in the work memory, so consecutive bands convert each raw
// row once.
//
// mhc: each colour at each site is clamp((sum of k * v + 8) >> 4, 0, 255)
// over the Malvar-He-Cutler kernels (coefficients x16); the site's own
// colour is its sample. Beyond the frame samples are mirrored without
// repeating the edge (-1 reads 1, W reads W - 2), which keeps the phase.
// quad: R and B are the cell's samples, G = (G1 + G2 + 1) >> 1.

#include <cstddef>
#include <cstdint>

#include "post_proc/bayer/raw_frame.h"
#include "post_proc/bayer/raw_kernels.h"

namespace Lumora {

// Work memory of a raw_bands over this frame.
size_t raw_bands_work_bytes(const raw_frame_t& frame, demosaic_method method);

class raw_bands {
 public:
  // The frame and settings must pass raw_frame_check; work holds
  // raw_bands_work_bytes and outlives the object.
  raw_bands(const raw_frame_t& frame, const raw_settings_t& settings, uint8_t* work);

  int width() const { return demosaicked_width(m_frame, m_settings.demosaic); }
  int height() const { return demosaicked_height(m_frame, m_settings.demosaic); }

  // Columns [x, x + count) of rows [first, last) of the demosaicked frame
  // (a window within width() x height()): row r of plane p (R, G, B) at
  // planes[p] + (r - first) * pitch, count bytes each. Any order of calls
  // gives the same bytes.
  void rows(int first, int last, uint8_t* const* planes, size_t pitch, int x, int count);
  void rows(int first, int last, uint8_t* const* planes, size_t pitch) {
    rows(first, last, planes, pitch, 0, width());
  }

 private:
  const uint8_t* sample_row(int y);
  void mhc_row(int y, int x, int count, uint8_t* const* out);
  void quad_row(int y, int x, int count, uint8_t* const* out);

  raw_frame_t m_frame;
  raw_settings_t m_settings;
  const raw_kernels_t& m_kernels;
  uint8_t* m_work;
  size_t m_row_pitch;
  int m_slot_row[5];  // the raw row each slot holds, -1 for none
};

}  // namespace Lumora
