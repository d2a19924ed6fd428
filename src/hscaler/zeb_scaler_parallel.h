#pragma once

#include <cstdint>

#include <lumora/hscaler/zeb_scaler.h>
#include <lumora/utils/threading/threadpool.h>

// Scales one plane exactly as zebScalerDirect does, to the same bytes, with
// the output rows split into bands that run on several threads: the
// horizontal descriptor is built once and read by every band, and each band
// has its own share of the work memory.
//
// The arguments up to workbuf_len are those of zebScalerDirect. slices is
// the number of bands wanted (at least 1); a band holds at least two output
// rows, so at most out_height / 2 bands run. The calling thread runs bands
// too and returns when all have finished. Called on one of pool's own
// threads, it runs every band itself, one after another, rather than wait on
// its own pool.
//
// Query mode (in_img == nullptr) returns the work-memory bytes for this
// geometry and slice count; a 128-aligned buffer of that size makes the call
// allocation-free. slices < 1 returns res_BADSCALEPARM. When several bands
// fail, the code of the topmost failing band is returned.
[[nodiscard]] int zebScalerParallel(int in_width, int in_height, const uint8_t* in_img,
                                    unsigned int in_pitch, int out_width, int out_height,
                                    uint8_t* out_img, unsigned int out_pitch, const float* scales,
                                    int options, void* workbuf, unsigned int workbuf_len,
                                    ThreadPool& pool, int slices);
