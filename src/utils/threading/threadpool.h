#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <lumora/utils/threading/thread.h>

// A fixed set of worker threads serving one first-in first-out queue of work
// items. The destructor runs every item accepted so far, then joins the
// workers.
//
// A pool made with `caller_thread` has no threads: run() calls the item on
// the submitting thread before it returns, so a processor bound to it runs
// its whole chain, callback included, inside process() (no hand-over, no
// wake-up: what a small synchronous frame needs).
class ThreadPool {
 public:
  struct caller_thread_t {};
  static constexpr caller_thread_t caller_thread{};

  // Threads the system refuses to start are left out: num_threads() says
  // how many run (none: run refuses every item).
  explicit ThreadPool(size_t num_threads = 1);
  explicit ThreadPool(caller_thread_t);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  // Blocks until no item submitted earlier is queued or running; returns 0.
  // Called from one of the pool's own threads it would wait for itself, so it
  // returns -1 at once instead.
  [[nodiscard]] int wait();

  // Queues the item (a caller-thread pool runs it at once); returns 0, or -1
  // when the pool has no threads or is shutting down (the item will not run).
  [[nodiscard]] int run(const Thread::work_item_t& work);

  // Queues `copies` items of the same work at once, waking the threads
  // together rather than one by one (a caller-thread pool runs them one
  // after another); returns 0, or -1 as run does (no item will run).
  [[nodiscard]] int run(const Thread::work_item_t& work, size_t copies);

  size_t num_threads() const { return worker_ids_.size(); }

  // True on one of the pool's own threads (for a caller-thread pool: inside
  // one of its items), where waiting for later items of the same pool could
  // wait forever.
  bool on_worker_thread() const;

 private:
  void worker_loop();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable idle_;
  std::deque<Thread::work_item_t> queue_;
  std::atomic<size_t> queued_{0};  // queue_.size(), watched without the lock
  size_t outstanding_ = 0;         // queued plus running
  bool stopping_ = false;
  const bool runs_on_caller_ = false;
  std::vector<std::unique_ptr<Thread>> workers_;
  std::vector<std::thread::id> worker_ids_;  // fixed once constructed
};
