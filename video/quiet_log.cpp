/*
 * Filters FFmpeg's process-wide log by two tests: whether the calling thread is inside a
 * quiet_scope, and whether the logging context carries the marker. The depth is per thread, so
 * other threads' messages are unaffected by a scope.
 */
#include "video/quiet_log.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "video/ffmpeg_handles.h"

namespace Lumora::video {

namespace {

// Only its address matters, as a value unique in the process.
char marker;
thread_local int quiet_depth = 0;

bool is_class(void* object, const char* name) {
  // An FFmpeg logging context starts with a pointer to its AVClass.
  const AVClass* cls = object != nullptr ? *static_cast<const AVClass**>(object) : nullptr;
  return cls != nullptr && cls->class_name != nullptr && std::strcmp(cls->class_name, name) == 0;
}

bool from_reader(void* object) {
  if (is_class(object, "AVCodecContext"))
    return static_cast<AVCodecContext*>(object)->opaque == &marker;
  if (is_class(object, "AVFormatContext"))
    return static_cast<AVFormatContext*>(object)->opaque == &marker;
  return false;
}

void filter(void* object, int level, const char* format, va_list args) {
  if (quiet_depth == 0 && !from_reader(object))
    av_log_default_callback(object, level, format, args);
}

}  // namespace

void* quiet_marker() { return &marker; }

void install_quiet_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(filter); });
}

quiet_scope::quiet_scope() {
  install_quiet_log();
  // A count rather than a flag, so leaving a nested scope keeps the outer one quiet.
  ++quiet_depth;
}
quiet_scope::~quiet_scope() { --quiet_depth; }

}  // namespace Lumora::video
