#pragma once

// Scaling of 4:2:0 frames, plane by plane, through the image scaler.

#include <lumora/lumora_common.h>
#include <lumora/utils/threading/threadpool.h>

namespace Lumora {

// Scales `in` onto `out` (same layout, any sizes the scaler takes), each
// plane stretched over the whole output plane with scales derived from the
// sizes and centred, through zebScalerStaged (zoom up to 64x, shrink up to
// 256x per axis, beyond 16x in two passes):
// - Y: with `options`;
// - NV12: the interleaved U, V plane in one call, widths in bytes
//   (2 ceil(W / 2) -> 2 ceil(W' / 2)), with opts_XINTERLEAVE2 |
//   opts_420CHROMA added to `options`;
// - I420: the U and the V plane one call each, with opts_420CHROMA added.
// The chroma flags belong to the chroma calls: `options` itself should not
// carry them. A staged chroma call keeps them in both passes, so each pass
// sites its chroma against that pass's luma and the composition lands where
// one pass would. Each call reads and writes its plane as zebScalerStaged
// does.
//
// Query, with in.planes[0] == nullptr: the work-memory bytes of the largest
// of the calls (one buffer serves them all), or a negative result code.
// A real call takes that buffer as zebScalerStaged does (missing or short:
// heap). Results:
// - res_BADSCALEPARM: unknown layout, in and out of different layouts, a
//   width or height outside 7 to 65535 (the chroma planes need the scaler's
//   minimum of 4 samples per axis), or a ratio beyond 64x zoom or 256x
//   shrink (the luma ratio decides: the chroma planes' ratios never exceed
//   a limit the luma plane's keeps);
// - res_BADMEMBUF (real calls): a plane the layout uses missing or not
//   128-byte aligned, or its stride not valid for its row bytes
//   (yuv420_stride_valid);
// in both cases nothing is written. Any later failure of a plane's call is
// returned as it is, the planes before it already written.
[[nodiscard]] int yuv420_scale(const yuv420_frame_t& in, const yuv420_frame_t& out, int options,
                               void* workbuf, unsigned int workbuf_len);

// The same with each plane's output rows split into `bands` bands (at least
// 1) run on pool's threads and the calling thread (zebScalerParallel; a
// plane that needs two passes runs as one band). The same bytes and codes;
// the query gives the work memory for these bands.
[[nodiscard]] int yuv420_scale(const yuv420_frame_t& in, const yuv420_frame_t& out, int options,
                               void* workbuf, unsigned int workbuf_len, ThreadPool* pool,
                               int bands);

}  // namespace Lumora
