#pragma once

// The frame scaler for RGB888 input: rows of R, G, B triples at any address
// and stride are scaled into three planes without a planar copy of the
// frame. The band driver de-interleaves just the rows each band of output
// rows reads into its staging rows, so the work memory is about 2 MiB
// whatever the frame's size (the size query gives it exactly). The bytes are those of the planar
// frame scaler on the de-interleaved planes; shrinks by more than 16x (up to
// 256x, derived scales) run in two passes, as zebScalerStaged defines them.

#include <cstddef>
#include <cstdint>

#include "hscaler/zeb_scaler_bands.h"
#include "hscaler/zeb_scaler_parallel_banded.h"
#include "lumora_common.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/scaler_edge.h"

class ThreadPool;

namespace Lumora {

// Work memory an rgb_packed_scaler call with these sizes needs. 0, or 1
// when the scaler refuses the sizes.
int rgb_packed_scaler_get_scratch_params(int in_width, int in_height, int out_width, int out_height,
                                         size_t& scratch_size, size_t& scratch_alignment,
                                         scaler_edge edge, int bands = 1);

// Scales the LUMORA_FORMAT_RGB888 frame at in (in_params.stride pixels from
// one row to the next, any address) over the whole LUMORA_FORMAT_RGB8_PLANAR
// frame out_ptrs. 2: a format is not those; 3: the input stride is below the
// width, or its bytes exceed the int range; 4: the output stride is not a
// positive multiple of 128 covering the width; 6: an output plane is not
// 128-byte aligned; 7: scratch not 128-byte aligned (null counts as
// aligned); 9: scratch smaller than needed, or the sizes refused; 1: the
// scaling failed (the output may be partly written).
//
// bands > 1 splits the output rows into that many bands (at most one per two
// rows) run on pool's threads and the calling thread, each with its own
// share of the scratch (the query with the same bands sizes it); the bytes
// are those of one band.
int rgb_packed_scaler(const frame_params_t& in_params, const frame_params_t& out_params,
                      const uint8_t* in, RgbPlanarPtrs& out_ptrs, uint8_t* scratch,
                      size_t scratch_size, scaler_edge edge, ThreadPool* pool = nullptr,
                      int bands = 1);

// rgb_packed_scaler's checks of the frames: 0, or its code 2, 3, 4 or 6.
int rgb_packed_scaler_refusal(const frame_params_t& in_params, const frame_params_t& out_params,
                              const RgbPlanarPtrs& out_ptrs);

// The frame through a banded job planned for its sizes and three planes and
// built: rgb_packed_scaler's bytes, once the frames passed its checks. 0, or
// 1 when the scaling failed.
int rgb_packed_scaler_run(zeb_scaler::banded_scaler& job, const frame_params_t& in_params,
                          const frame_params_t& out_params, const uint8_t* in,
                          RgbPlanarPtrs& out_ptrs);
// The same through the bands of a parallel job, on pool's threads.
int rgb_packed_scaler_run(zeb_scaler::parallel_banded_scaler& job, ThreadPool* pool,
                          const frame_params_t& in_params, const frame_params_t& out_params,
                          const uint8_t* in, RgbPlanarPtrs& out_ptrs);

}  // namespace Lumora
