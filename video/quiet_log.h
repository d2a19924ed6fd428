#pragma once

// FFmpeg logs through one process-wide callback. The reader installs, once,
// a callback that drops the messages of its own calls (on the calling
// thread, inside a quiet_scope) and of its own contexts (marked through
// their opaque field, which the decoder's thread copies inherit), and passes
// every other message to FFmpeg's default callback.

namespace Lumora::video {

// The value the reader's contexts carry in opaque.
void* quiet_marker();
void install_quiet_log();

// FFmpeg's messages on this thread are dropped while one lives.
class quiet_scope {
 public:
  quiet_scope();
  ~quiet_scope();
  quiet_scope(const quiet_scope&) = delete;
  quiet_scope& operator=(const quiet_scope&) = delete;
};

}  // namespace Lumora::video
