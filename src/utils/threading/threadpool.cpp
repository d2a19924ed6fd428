#include "utils/threading/threadpool.h"

#include <algorithm>
#include <chrono>

ThreadPool::ThreadPool(size_t num_threads) {
  workers_.reserve(num_threads);
  worker_ids_.reserve(num_threads);
  for (size_t i = 0; i < num_threads; ++i) {
    // A thread the system refuses ends the list (both vectors hold their
    // room already, so nothing else can throw).
    std::unique_ptr<Thread> worker;
    try {
      worker = std::make_unique<Thread>([this] { worker_loop(); });
    } catch (...) {
      break;
    }
    worker_ids_.push_back(worker->id());
    workers_.push_back(std::move(worker));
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
    queued_.store(queue_.size(), std::memory_order_release);
    ++outstanding_;
  }
  work_ready_.notify_one();
  return 0;
}

int ThreadPool::run(const Thread::work_item_t& work, size_t copies) {
  if (runs_on_caller_) {
    for (size_t i = 0; i < copies; ++i)
      if (run(work) != 0) return -1;
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || worker_ids_.empty()) return -1;
    queue_.insert(queue_.end(), copies, work);
    queued_.store(queue_.size(), std::memory_order_release);
    outstanding_ += copies;
  }
  if (copies == 1)
    work_ready_.notify_one();
  else if (copies > 1)
    work_ready_.notify_all();
  return 0;
}

namespace {

// How long an idle worker watches the queue before it sleeps: the stages of
// a frame split into bands come tens of microseconds apart, and a sleeping
// thread takes longer than that to wake.
constexpr auto WATCH_BEFORE_SLEEP = std::chrono::microseconds(50);

}  // namespace

void ThreadPool::worker_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty() && !stopping_) {
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + WATCH_BEFORE_SLEEP;
      while (queued_.load(std::memory_order_acquire) == 0 &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      lock.lock();
    }
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything accepted has run
    const Thread::work_item_t work = queue_.front();
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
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
