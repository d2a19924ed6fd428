// Bands of rows claimed by the calling thread and the pool's items.

#include "utils/threading/row_bands.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

int row_bands::first(int band) const {
  if (band >= bands) return rows;
  const auto start = static_cast<int>(int64_t{band} * rows / bands);
  return start - start % granule;
}

namespace {

// One call's bands. The call returns once every band has run, without
// waiting for pool items that found no band left (on a busy machine they
// may start much later): the record lives on the heap and the last of the
// call and its items to let go of it frees it, so a late item touches
// nothing of the call's but the record.
class band_job {
 public:
  band_job(const row_bands& split, row_band_fn fn, void* ctx)
      : m_split(split), m_fn(fn), m_ctx(ctx) {}

  // Runs bands until none are left to claim.
  void run_bands() {
    for (int b = m_next.fetch_add(1); b < m_split.bands; b = m_next.fetch_add(1)) {
      const int first = m_split.first(b);
      const int last = m_split.first(b + 1);
      const int r = first < last ? m_fn(m_ctx, b, first, last) : 0;
      std::lock_guard<std::mutex> lock(m_mutex);
      if (r != 0 && b < m_failed_band) {
        m_failed_band = b;
        m_result = r;
      }
      if (++m_finished == m_split.bands) m_all_finished.notify_all();
    }
  }

  // Hands `count` items to the pool at once, each holding a reference; a
  // pool that refuses them leaves their bands to the calling thread.
  void start_items(ThreadPool& pool, int count) {
    m_refs.fetch_add(count);
    if (pool.run({&band_job::pool_item, this}, static_cast<size_t>(count)) != 0)
      m_refs.fetch_sub(count);
  }

  // The calling thread, after its own bands: waits for the others' bands.
  int wait_for_bands() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_all_finished.wait(lock, [this] { return m_finished == m_split.bands; });
    return m_result;
  }

  static void release(band_job* job) {
    if (job->m_refs.fetch_sub(1) == 1) delete job;
  }

 private:
  static void pool_item(void* arg) {
    auto* job = static_cast<band_job*>(arg);
    job->run_bands();
    release(job);
  }

  const row_bands m_split;
  const row_band_fn m_fn;
  void* const m_ctx;
  std::atomic<int> m_next{0};
  std::atomic<int> m_refs{1};  // the calling thread's
  std::mutex m_mutex;
  std::condition_variable m_all_finished;
  int m_finished = 0;
  int m_failed_band = INT_MAX;
  int m_result = 0;
};

}  // namespace

int run_row_bands(ThreadPool* pool, const row_bands& split, row_band_fn fn, void* ctx) {
  const bool side_by_side = pool != nullptr && split.bands > 1 && !pool->on_worker_thread();
  if (!side_by_side) {
    band_job job(split, fn, ctx);
    job.run_bands();
    return job.wait_for_bands();
  }
  auto* job = new (std::nothrow) band_job(split, fn, ctx);
  if (job == nullptr) return run_row_bands(nullptr, split, fn, ctx);
  job->start_items(*pool, static_cast<int>(std::min<size_t>(
                              split.bands - 1, std::max<size_t>(pool->num_threads(), 1))));
  job->run_bands();
  const int r = job->wait_for_bands();
  band_job::release(job);
  return r;
}
