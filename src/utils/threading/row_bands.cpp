// Bands of rows claimed by the calling thread and the pool's items.

#include "utils/threading/row_bands.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>

int row_bands::first(int band) const {
  if (band >= bands) return rows;
  const auto start = static_cast<int>(int64_t{band} * rows / bands);
  return start - start % granule;
}

namespace {

// One call's bands. The call waits for every pool item it submitted, so the
// record outlives them all.
class band_job {
 public:
  band_job(const row_bands& split, row_band_fn fn, void* ctx)
      : m_split(split), m_fn(fn), m_ctx(ctx) {}

  void run_bands() {
    for (int b = m_next.fetch_add(1); b < m_split.bands; b = m_next.fetch_add(1)) {
      const int first = m_split.first(b);
      const int last = m_split.first(b + 1);
      if (first >= last) continue;
      const int r = m_fn(m_ctx, b, first, last);
      if (r != 0) record_failure(b, r);
    }
  }

  // Submits up to count pool items that run bands; those the pool refuses
  // are left to the calling thread.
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

  const row_bands m_split;
  const row_band_fn m_fn;
  void* const m_ctx;
  std::atomic<int> m_next{0};
  std::mutex m_mutex;
  std::condition_variable m_items_done;
  int m_items_pending = 0;
  int m_failed_band = INT_MAX;
  int m_result = 0;
};

}  // namespace

int run_row_bands(ThreadPool* pool, const row_bands& split, row_band_fn fn, void* ctx) {
  band_job job(split, fn, ctx);
  if (pool != nullptr && split.bands > 1 && !pool->on_worker_thread())
    job.submit(*pool, static_cast<int>(std::min<size_t>(split.bands - 1,
                                                        std::max<size_t>(pool->num_threads(), 1))));
  job.run_bands();
  return job.wait_for_items();
}
