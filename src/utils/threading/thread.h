#pragma once

#include <thread>
#include <utility>

// One worker thread of a ThreadPool, joined when it is destroyed.
class Thread {
 public:
  // A unit of work: the pool calls fcn(args) once on one of its threads.
  struct work_item_t {
    void (*fcn)(void* args);
    void* args;
  };

  template <typename Body>
  explicit Thread(Body&& body) : thread_(std::forward<Body>(body)) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() {
    if (thread_.joinable()) thread_.join();
  }

  std::thread::id id() const { return thread_.get_id(); }

 private:
  std::thread thread_;
};
