/*
 * Runs submitted work items on a fixed set of worker threads or, for a caller-thread pool, inside
 * run() itself. With workers, run() queues an item and wakes one of them, and worker_loop() takes
 * it out under mutex_ but calls it unlocked, so an item may submit more work. outstanding_ rises
 * on submission and falls once the item has returned, so wait() sees zero only when nothing is
 * queued or running.
 */
#include "utils/threading/threadpool.h"

#include <algorithm>

ThreadPool::ThreadPool(size_t num_threads) {
  workers_.reserve(num_threads);
  worker_ids_.reserve(num_threads);
  for (size_t i = 0; i < num_threads; ++i) {
    workers_.push_back(std::make_unique<Thread>([this] { worker_loop(); }));
    worker_ids_.push_back(workers_.back()->id());
  }
}

ThreadPool::ThreadPool(caller_thread_t) : runs_on_caller_(true) {}

namespace {

// The caller-thread pool whose item this thread is running, if any.
thread_local const ThreadPool* t_running_pool = nullptr;

}  // namespace

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  // Joining here rather than in member destruction keeps worker_ids_ alive for the last items,
  // which may still call on_worker_thread().
  workers_.clear();
}

int ThreadPool::wait() {
  if (on_worker_thread()) return -1;
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return outstanding_ == 0; });
  return 0;
}

int ThreadPool::run(const Thread::work_item_t& work) {
  if (runs_on_caller_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return -1;
      ++outstanding_;
    }
    // The outer pool is put back afterwards, so an item may itself call run() on another
    // caller-thread pool.
    const ThreadPool* outer = t_running_pool;
    t_running_pool = this;
    work.fcn(work.args);
    t_running_pool = outer;
    std::lock_guard<std::mutex> lock(mutex_);
    if (--outstanding_ == 0) idle_.notify_all();
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || worker_ids_.empty()) return -1;
    queue_.push_back(work);
    ++outstanding_;
  }
  work_ready_.notify_one();
  return 0;
}

void ThreadPool::worker_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything accepted has run
    const Thread::work_item_t work = queue_.front();
    queue_.pop_front();
    lock.unlock();
    work.fcn(work.args);
    lock.lock();
    if (--outstanding_ == 0) idle_.notify_all();
  }
}

bool ThreadPool::on_worker_thread() const {
  if (runs_on_caller_) return t_running_pool == this;
  const auto self = std::this_thread::get_id();
  return std::find(worker_ids_.begin(), worker_ids_.end(), self) != worker_ids_.end();
}
