// The parallel scaler entry: one descriptor, output-row bands on a pool.

#include "hscaler/zeb_scaler_parallel.h"

#include <algorithm>
#include <climits>

#include "hscaler/zeb_scaler_plan.h"
#include "utils/threading/row_bands.h"

using namespace zeb_scaler;

// Plans both axes once, builds a single horizontal descriptor and runs the vertical routine over
// bands of output rows on the pool. Planning comes first because both the query answer and the
// placement of the work memory depend on its byte counts. The bands differ only in their row range
// and scratch share.
int zebScalerParallel(int in_width, int in_height, const uint8_t* in_img, unsigned int in_pitch,
                      int out_width, int out_height, uint8_t* out_img, unsigned int out_pitch,
                      const float* scales, int options, void* workbuf, unsigned int workbuf_len,
                      ThreadPool& pool, int slices) {
  if (slices < 1) return res_BADSCALEPARM;
  scaler_plan plan;
  int r = plan_scaler(plan, in_width, in_height, out_width, out_height, scales, options);
  if (r != res_OK) return r;
  // With 5 rows and 8 slices this gives min(8, 5 / 2) = 2 bands; a single row gives 0, which the
  // outer max lifts to one.
  const int bands = std::max(1, std::min(slices, out_height / 2));
  const uint64_t vscaler_bytes = bands * plan.mem_need_vscaler;
  // The total must fit the int that query mode returns.
  if (plan.mem_need_hscaler + vscaler_bytes > INT_MAX) return res_BADSCALEPARM;
  if (!in_img) return static_cast<int>(plan.mem_need_hscaler + vscaler_bytes);

  scaler_memory mem;
  if (!mem.place(workbuf, workbuf_len, plan.mem_need_hscaler, vscaler_bytes)) return res_BADMEMBUF;
  r = build_scaler(plan, mem.hscaler(), in_img, in_pitch, out_height, out_img, out_pitch, options);
  if (r != res_OK) return r;
  plan.vparms.workbuf = mem.vscaler();

  // Every band reads the one descriptor and writes its own rows with its
  // own share of the vertical work memory.
  const vscaler_parm_pack& parms = plan.vparms;
  uint8_t* const vwork = mem.vscaler();
  const uint64_t share = plan.mem_need_vscaler;
  auto band = [&](int b, int first, int last) {
    const int range[2] = {first, last};
    return parms.vscaler_funcp(parms, bands == 1 ? nullptr : range, vwork + b * share);
  };
  return run_row_bands(&pool, {out_height, bands, 1}, band);
}
