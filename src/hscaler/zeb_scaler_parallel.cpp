// The parallel scaler entry: one descriptor, output-row bands on a pool.

#include "hscaler/zeb_scaler_parallel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "hscaler/zeb_scaler_plan.h"

namespace zeb_scaler {

namespace {

// One call's bands. Threads claim bands until none are left; the call waits
// for every pool item it submitted, so the record outlives them all.
class band_job {
 public:
  band_job(const vscaler_parm_pack& parms, uint8_t* workbuf, uint64_t band_work_bytes, int bands)
      : m_parms(parms), m_workbuf(workbuf), m_band_work_bytes(band_work_bytes), m_bands(bands) {}

  void run_bands() {
    for (int b = m_next.fetch_add(1); b < m_bands; b = m_next.fetch_add(1)) {
      const int64_t rows = m_parms.vdims.outwid;
      const int range[2] = {static_cast<int>(b * rows / m_bands),
                            static_cast<int>((b + 1) * rows / m_bands)};
      const int r = m_parms.vscaler_funcp(m_parms, m_bands == 1 ? nullptr : range,
                                          m_workbuf + b * m_band_work_bytes);
      if (r != res_OK) record_failure(b, r);
    }
  }

  // Submits count pool items that run bands; those the pool refuses are
  // left to the calling thread.
  void submit(ThreadPool& pool, int count) {
    for (int i = 0; i < count; ++i) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_items_pending;
      }
      if (pool.run({&band_job::pool_item, this}) != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_items_pending;
        return;
      }
    }
  }

  int wait_for_items() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_items_done.wait(lock, [this] { return m_items_pending == 0; });
    return m_result;
  }

 private:
  static void pool_item(void* arg) {
    auto* job = static_cast<band_job*>(arg);
    job->run_bands();
    // Notified under the lock: the waiter cannot return, and destroy the
    // record, before this item has let go of it.
    std::lock_guard<std::mutex> lock(job->m_mutex);
    if (--job->m_items_pending == 0) job->m_items_done.notify_all();
  }

  void record_failure(int band, int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (band < m_failed_band) {
      m_failed_band = band;
      m_result = result;
    }
  }

  const vscaler_parm_pack& m_parms;
  uint8_t* const m_workbuf;
  const uint64_t m_band_work_bytes;
  const int m_bands;
  std::atomic<int> m_next{0};
  std::mutex m_mutex;
  std::condition_variable m_items_done;
  int m_items_pending = 0;
  int m_failed_band = INT_MAX;
  int m_result = res_OK;
};

}  // namespace

}  // namespace zeb_scaler

using namespace zeb_scaler;

int zebScalerParallel(int in_width, int in_height, const uint8_t* in_img, unsigned int in_pitch,
                      int out_width, int out_height, uint8_t* out_img, unsigned int out_pitch,
                      const float* scales, int options, void* workbuf, unsigned int workbuf_len,
                      ThreadPool& pool, int slices) {
  if (slices < 1) return res_BADSCALEPARM;
  scaler_plan plan;
  int r = plan_scaler(plan, in_width, in_height, out_width, out_height, scales, options);
  if (r != res_OK) return r;
  const int bands = std::max(1, std::min(slices, out_height / 2));
  const uint64_t vscaler_bytes = bands * plan.mem_need_vscaler;
  if (plan.mem_need_hscaler + vscaler_bytes > INT_MAX) return res_BADSCALEPARM;
  if (!in_img) return static_cast<int>(plan.mem_need_hscaler + vscaler_bytes);

  scaler_memory mem;
  if (!mem.place(workbuf, workbuf_len, plan.mem_need_hscaler, vscaler_bytes)) return res_BADMEMBUF;
  r = build_scaler(plan, mem.hscaler(), in_img, in_pitch, out_height, out_img, out_pitch, options);
  if (r != res_OK) return r;
  plan.vparms.workbuf = mem.vscaler();

  band_job job(plan.vparms, mem.vscaler(), plan.mem_need_vscaler, bands);
  if (!pool.on_worker_thread()) job.submit(pool, bands - 1);
  job.run_bands();
  return job.wait_for_items();
}
