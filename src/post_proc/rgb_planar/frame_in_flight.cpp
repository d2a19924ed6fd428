/*
 * Tracks one frame from hand-off to end under a single mutex, so that a term or a destructor can
 * wait for the end, leave its work to it, or go ahead because it runs inside the frame's own
 * callback. Both ways a frame ends pass through end_locked, which resets the shared state and
 * wakes the waiters.
 */
#include "post_proc/rgb_planar/frame_in_flight.h"

namespace Lumora {

void FrameInFlight::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  in_flight_ = true;
}

void FrameInFlight::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  end_locked();
}

void FrameInFlight::enter_callback(bool* destroyed) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_thread_ = std::this_thread::get_id();
  destroyed_ = destroyed;
}

FrameInFlight::term_action FrameInFlight::before_term(bool on_pool_thread) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!in_flight_ || own_callback_locked()) return term_action::now;
  if (on_pool_thread) {
    term_deferred_ = true;
    return term_action::deferred;
  }
  ended_.wait(lock, [this] { return !in_flight_; });
  return term_action::now;
}

void FrameInFlight::before_destruction() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (in_flight_ && own_callback_locked()) {
    *destroyed_ = true;
    return;
  }
  ended_.wait(lock, [this] { return !in_flight_; });
}

bool FrameInFlight::own_callback_locked() const {
  return callback_thread_ == std::this_thread::get_id();
}

void FrameInFlight::end_locked() {
  in_flight_ = false;
  term_deferred_ = false;
  // A default-constructed id equals that of no running thread, so own_callback_locked stays false
  // until the next enter_callback.
  callback_thread_ = {};
  destroyed_ = nullptr;
  ended_.notify_all();
}

}  // namespace Lumora
