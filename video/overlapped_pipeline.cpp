/*
 * Runs the pipeline on one decoded frame at a time, on a pool thread or the caller's. prepare
 * collects the earlier frame and stores the new one's inputs in members, work reads them and
 * leaves its outcome in result_, and finish waits, drops the frame reference and reports. No lock
 * guards those members, so they may be changed only after finish has waited.
 */
#include "video/overlapped_pipeline.h"

#include <string>

#include "video/decoded_view.h"

namespace Lumora::video {

overlapped_pipeline::overlapped_pipeline() : frame_(av_frame_alloc()) {}

overlapped_pipeline::~overlapped_pipeline() { (void)finish(); }

void overlapped_pipeline::work(void* self) {
  auto* p = static_cast<overlapped_pipeline*>(self);
  p->result_ = p->pipeline_.run(p->view_, p->settings_, p->dst_);
}

video_result overlapped_pipeline::finish() {
  if (!in_flight_) return {};
  if (pool_) (void)pool_->wait();
  in_flight_ = false;
  av_frame_unref(frame_.get());
  if (result_.ok()) return {};
  return {video_status::failed, "frame " + std::to_string(index_) + ": " + result_.reason, index_};
}

video_result overlapped_pipeline::prepare(const AVFrame& frame, int64_t index,
                                          const pipeline_settings& s, void* dst) {
  // An earlier failure returns here, and the new frame is then not run at all.
  if (video_result earlier = finish(); !earlier.ok()) return earlier;
  if (!frame_ || av_frame_ref(frame_.get(), &frame) < 0)
    return {video_status::failed, "no memory for a reference to frame " + std::to_string(index),
            index};
  // The view is built over the held reference, so its planes outlive the caller's reuse of its own
  // frame.
  if (video_result viewed = decoded_view(*frame_, view_); !viewed.ok()) {
    av_frame_unref(frame_.get());
    viewed.frame = index;
    return viewed;
  }
  settings_ = s;
  dst_ = dst;
  index_ = index;
  in_flight_ = true;
  return {};
}

video_result overlapped_pipeline::start(const AVFrame& frame, int64_t index,
                                        const pipeline_settings& s, void* dst) {
  if (video_result ready = prepare(frame, index, s, dst); !ready.ok()) return ready;
  if (!pool_) pool_ = std::make_unique<ThreadPool>(1);
  // If the pool does not take the job, it runs here, so result_ is set either way.
  if (pool_->run({&overlapped_pipeline::work, this}) != 0) work(this);
  return {};
}

video_result overlapped_pipeline::run_here(const AVFrame& frame, int64_t index,
                                           const pipeline_settings& s, void* dst) {
  if (video_result ready = prepare(frame, index, s, dst); !ready.ok()) return ready;
  work(this);
  return finish();
}

}  // namespace Lumora::video
