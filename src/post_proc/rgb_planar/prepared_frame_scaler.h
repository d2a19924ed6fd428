#pragma once

// The processor's scaling step, kept from frame to frame: planned, and its
// horizontal programs built, once into the processor's scaler memory, then
// run for every plane of every frame that has the same scaling. A frame of
// other sizes, another input layout, another edge or under another kernel
// set plans and builds again. The bytes and codes are those of
// frame_scaler_rgb_planar (planes) and rgb_packed_scaler (RGB888 rows).
// Planes split into bands keep one descriptor per plane, shared by every
// band, and a vertical work share per band; packed rows in bands keep every
// band's job (its descriptors and ring). The same band count sees its
// programs again too.

#include <cstddef>
#include <cstdint>

#include "hscaler/zeb_scaler_bands.h"
#include "hscaler/zeb_scaler_parallel_banded.h"
#include "hscaler/zeb_scaler_plane_bands.h"
#include "hscaler/zeb_scaler_prepared.h"
#include "lumora_common.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/scaler_edge.h"

namespace Lumora {

// What one built scaling serves.
struct frame_scaling_t {
  bool packed_in = false;  // RGB888 rows, else three planes
  int in_width = 0;
  int in_height = 0;
  int out_width = 0;
  int out_height = 0;
  scaler_edge edge = scaler_edge::compliant;
  const void* kernels = nullptr;  // the kernel set active when it was planned
  int bands = 1;                  // scaled band by band when above 1

  bool operator==(const frame_scaling_t&) const = default;
};

// The scaling a frame of these sizes needs under the kernel set active now.
frame_scaling_t frame_scaling(const frame_params_t& in_params, const frame_params_t& out_params,
                              scaler_edge edge, int bands = 1);

class prepared_frame_scaler {
 public:
  // Whether the scaling built last is s; a failed plan or build, and
  // forget, leave none built.
  bool serves(const frame_scaling_t& s) const { return m_built && m_scaling == s; }
  void forget() { m_built = false; }

  // Plans s: the work memory it needs (the size query of frame_scaler or
  // rgb_packed_scaler), or false when the scaler refuses the sizes.
  bool plan(const frame_scaling_t& s, size_t& work_bytes);
  // Builds the planned scaling into work (128-aligned, of the planned
  // bytes, kept unchanged for as long as this scaling serves).
  bool build(uint8_t* work);

  // One frame: three planes (frame_scaler_rgb_planar's codes, without the
  // scratch's 7 and 9) or RGB888 rows (rgb_packed_scaler's).
  // Packed rows in bands run on pool's threads and the calling thread.
  int scale(const frame_params_t& in_params, const frame_params_t& out_params, uint8_t* src,
            RgbPlanarPtrs& out_ptrs, ThreadPool* pool = nullptr);

  // Planes in bands: frame_scaler_rgb_planar's checks and codes, then binds
  // the frame's planes; each band then runs its rows of the three planes.
  int start_bands(const frame_params_t& in_params, const frame_params_t& out_params, uint8_t* src,
                  RgbPlanarPtrs& out_ptrs);
  int run_band(int band, int first, int last) const;

 private:
  int scale_planes(const frame_params_t& in_params, const frame_params_t& out_params,
                   RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs);

  bool planes_in_bands() const { return !m_scaling.packed_in && m_scaling.bands > 1; }
  bool packed_in_bands() const { return m_scaling.packed_in && m_scaling.bands > 1; }
  bool plan_bands(int options, size_t& work_bytes);
  bool build_bands(uint8_t* work);

  frame_scaling_t m_scaling{};
  bool m_planned = false;
  bool m_built = false;
  zeb_scaler::prepared_scaler m_planes;
  zeb_scaler::banded_scaler m_packed;
  zeb_scaler::parallel_banded_scaler m_packed_bands;
  zeb_scaler::plane_bands m_banded_planes[3];
};

}  // namespace Lumora
