/*
 * Prepares the scaling of RGB frames once, then runs it per frame, choosing between interleaved
 * RGB888 and planar input and between whole-frame and banded scalers. A frame_scaling_t fixes the
 * choice: plan sizes the work memory, build sets the scaler up in memory the caller provides, and
 * scale runs a frame. Planar input in bands leaves scale out: start_bands checks and binds the
 * planes of a frame, then run_band does the work band by band.
 */
#include "post_proc/rgb_planar/prepared_frame_scaler.h"

#include "hscaler/zeb_scaler_kernels.h"
#include "post_proc/plane_checks.h"
#include "post_proc/rgb_planar/rgb_packed_scaler.h"

namespace Lumora {

frame_scaling_t frame_scaling(const frame_params_t& in_params, const frame_params_t& out_params,
                              scaler_edge edge, int bands) {
  // The kernel set is the one active at this call, so the description keeps that choice even if it
  // is used later.
  frame_scaling_t s;
  s.packed_in = in_params.format == LUMORA_FORMAT_RGB888;
  s.in_width = static_cast<int>(in_params.res.width);
  s.in_height = static_cast<int>(in_params.res.height);
  s.out_width = static_cast<int>(out_params.res.width);
  s.out_height = static_cast<int>(out_params.res.height);
  s.edge = edge;
  s.kernels = &zeb_scaler::active_scaler_kernels();
  s.bands = bands;
  return s;
}

bool prepared_frame_scaler::plan(const frame_scaling_t& s, size_t& work_bytes) {
  // Both flags drop first, so a plan that fails also retires whatever was built before it, and
  // build refuses until a plan succeeds.
  m_built = false;
  m_planned = false;
  // Stored before any branch because plan_bands takes its sizes from here, and build and scale
  // later pick their scaler by it.
  m_scaling = s;
  const int options = scaler_edge_options(s.edge);
  if (planes_in_bands()) return plan_bands(options, work_bytes);
  if (packed_in_bands()) {
    m_planned = m_packed_bands.plan(s.in_width, s.in_height, s.out_width, s.out_height, nullptr,
                                    options, 3, s.bands) == res_OK;
    // Written even when the plan failed, so work_bytes means something only if the result is true.
    work_bytes = m_packed_bands.work_bytes();
    return m_planned;
  }
  const int r =
      s.packed_in
          ? m_packed.plan(s.in_width, s.in_height, s.out_width, s.out_height, nullptr, options, 3)
          : m_planes.plan(s.in_width, s.in_height, s.out_width, s.out_height, nullptr, options);
  m_planned = r == res_OK;
  if (!m_planned) return false;
  work_bytes = s.packed_in ? m_packed.work_bytes() : m_planes.work_bytes();
  return true;
}

bool prepared_frame_scaler::build(uint8_t* work) {
  if (!m_planned) return false;
  if (planes_in_bands()) return build_bands(work);
  const int r = packed_in_bands()     ? m_packed_bands.build(work)
                : m_scaling.packed_in ? m_packed.build(work)
                                      : m_planes.build(work);
  m_built = r == res_OK;
  return m_built;
}

int prepared_frame_scaler::scale(const frame_params_t& in_params, const frame_params_t& out_params,
                                 uint8_t* src, RgbPlanarPtrs& out_ptrs, ThreadPool* pool) {
  if (m_scaling.packed_in) {
    const int refused = rgb_packed_scaler_refusal(in_params, out_params, out_ptrs);
    if (refused) return refused;
    return packed_in_bands()
               ? rgb_packed_scaler_run(m_packed_bands, pool, in_params, out_params, src, out_ptrs)
               : rgb_packed_scaler_run(m_packed, in_params, out_params, src, out_ptrs);
  }
  // This path runs m_planes, which plan prepares only when planes_in_bands() is false.
  RgbPlanarPtrs in_ptrs(src, in_params);
  return scale_planes(in_params, out_params, in_ptrs, out_ptrs);
}

bool prepared_frame_scaler::plan_bands(int options, size_t& work_bytes) {
  const frame_scaling_t& s = m_scaling;
  work_bytes = 0;
  for (zeb_scaler::plane_bands& p : m_banded_planes) {
    if (p.plan(s.in_width, s.in_height, s.out_width, s.out_height, options, s.bands) != res_OK)
      return false;
    // The planes share one work block laid end to end, so the total is the sum of their sizes.
    work_bytes += p.work_bytes();
  }
  m_planned = true;
  return true;
}

bool prepared_frame_scaler::build_bands(uint8_t* work) {
  for (zeb_scaler::plane_bands& p : m_banded_planes) {
    if (p.build(work) != res_OK) return false;
    // Steps through the planes in the order plan_bands summed them: with sizes a, b and c they
    // start at 0, a and a + b.
    work += p.work_bytes();
  }
  m_built = true;
  return true;
}

int prepared_frame_scaler::start_bands(const frame_params_t& in_params,
                                       const frame_params_t& out_params, uint8_t* src,
                                       RgbPlanarPtrs& out_ptrs) {
  if (in_params.format != LUMORA_FORMAT_RGB8_PLANAR) return 1;
  if (out_params.format != LUMORA_FORMAT_RGB8_PLANAR) return 2;
  RgbPlanarPtrs in_ptrs(src, in_params);
  // Maps the failed check to this function's codes, after 1 and 2 for the formats: an input stride
  // of 100 fails check 1 and returns 3, a misaligned output buffer fails check 4 and returns 6.
  static constexpr int codes[] = {0, 3, 4, 5, 6};
  const auto in_stride = static_cast<unsigned int>(in_params.stride);
  const auto out_stride = static_cast<unsigned int>(out_params.stride);
  for (int k = 0; k < 3; ++k) {
    const int failed = first_failed_plane_check(
        static_cast<int>(in_stride), static_cast<int>(out_stride), in_ptrs[k], out_ptrs[k]);
    if (failed) return codes[failed];
  }
  // Binding waits until all three planes have passed, so a refused frame changes no binding.
  for (int k = 0; k < 3; ++k)
    m_banded_planes[k].bind(in_ptrs[k], in_stride, out_ptrs[k], out_stride);
  return 0;
}

// Needs a successful start_bands first, since the planes use the buffers bound there; the first
// plane that fails ends the band with 1.
int prepared_frame_scaler::run_band(int band, int first, int last) const {
  for (const zeb_scaler::plane_bands& p : m_banded_planes)
    if (p.run(band, first, last) != res_OK) return 1;
  return 0;
}

// As frame_scaler_rgb_planar: the formats, then each plane's checks and
// scaling in turn.
int prepared_frame_scaler::scale_planes(const frame_params_t& in_params,
                                        const frame_params_t& out_params, RgbPlanarPtrs& in_ptrs,
                                        RgbPlanarPtrs& out_ptrs) {
  if (in_params.format != LUMORA_FORMAT_RGB8_PLANAR) return 1;
  if (out_params.format != LUMORA_FORMAT_RGB8_PLANAR) return 2;
  static constexpr int codes[] = {0, 3, 4, 5, 6};
  const int in_stride = static_cast<int>(in_params.stride);
  const int out_stride = static_cast<int>(out_params.stride);
  for (int k = 0; k < 3; ++k) {
    const int failed = first_failed_plane_check(in_stride, out_stride, in_ptrs[k], out_ptrs[k]);
    if (failed) return codes[failed];
    // Planes before k are already written when a later one fails, and a failed run returns 1, the
    // same value as a wrong input format.
    if (m_planes.run(in_ptrs[k], static_cast<unsigned int>(in_stride), out_ptrs[k],
                     static_cast<unsigned int>(out_stride)) != res_OK)
      return 1;
  }
  return 0;
}

}  // namespace Lumora
