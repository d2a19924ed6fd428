#pragma once

// The pipeline's work on one decoded frame overlapped with the decoding of
// the next: the frame is handed over by reference (its buffers are counted,
// not copied) to one pool thread that runs the pipeline on it while the
// caller's thread decodes on. At most one frame is in flight; its result is
// collected before the next one starts or the batch ends, so outputs and
// failures come in the order they would without the pool.

#include <lumora/utils/threading/threadpool.h>

#include <memory>

#include "video/ffmpeg_handles.h"
#include "video/video_reader.h"

namespace Lumora::video {

class overlapped_pipeline {
 public:
  overlapped_pipeline();
  overlapped_pipeline(const overlapped_pipeline&) = delete;
  overlapped_pipeline& operator=(const overlapped_pipeline&) = delete;
  ~overlapped_pipeline();

  // Waits for the frame in flight, then starts this one (frame `index`,
  // into dst) on the pool; the failure returned is the earlier frame's, or
  // this frame's when its format cannot be read.
  [[nodiscard]] video_result start(const AVFrame& frame, int64_t index, const pipeline_settings& s,
                                   void* dst);
  // The same on the calling thread, after the frame in flight.
  [[nodiscard]] video_result run_here(const AVFrame& frame, int64_t index,
                                      const pipeline_settings& s, void* dst);
  // Waits for the frame in flight; its failure, if any.
  [[nodiscard]] video_result finish();

 private:
  static void work(void* self);
  video_result prepare(const AVFrame& frame, int64_t index, const pipeline_settings& s, void* dst);

  std::unique_ptr<ThreadPool> pool_;  // made on first use: one thread per reader
  FramePipeline pipeline_;
  frame_handle frame_;  // the reference in flight
  frame_view view_;
  pipeline_settings settings_;
  void* dst_ = nullptr;
  int64_t index_ = -1;
  pipeline_result result_;
  bool in_flight_ = false;
};

}  // namespace Lumora::video
