#pragma once

// The processor's one frame in flight as its term and destructor see it.
// The pool may be shared with other processors, so they wait for this
// frame, not for the pool; on the pool thread that runs the frame (inside
// its completion callback) waiting would never end, so there they do not
// wait.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Lumora {

class FrameInFlight {
 public:
  enum class term_action { now, deferred };

  // Host thread: a frame is about to be handed to the pool; the pool
  // refused it.
  void start();
  void cancel();

  // Pool thread, right before the completion callback: this thread is the
  // frame's own until finish, and *destroyed is set when the owner is
  // destroyed inside the callback.
  void enter_callback(bool* destroyed);

  // Pool thread, after the callback returned and the owner still exists:
  // runs `deferred_term` when a term was deferred during the frame, then
  // ends the frame. Nothing of the owner is touched afterwards.
  template <typename Fn>
  void finish(Fn deferred_term) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (term_deferred_) deferred_term();
    end_locked();
  }

  // term: now when no frame is in flight or when called from the frame's
  // own callback (its chain is over); deferred to the frame's end when
  // called on another thread of the frame's pool (`on_pool_thread`), where
  // the frame may be queued behind the caller; otherwise now, after waiting
  // for the frame to end.
  term_action before_term(bool on_pool_thread);

  // Destructor: waits for the frame to end, except inside its own callback,
  // where the owner is marked destroyed instead.
  void before_destruction();

 private:
  bool own_callback_locked() const;
  void end_locked();

  std::mutex mutex_;
  std::condition_variable ended_;
  bool in_flight_ = false;
  bool term_deferred_ = false;
  std::thread::id callback_thread_{};
  bool* destroyed_ = nullptr;
};

}  // namespace Lumora
