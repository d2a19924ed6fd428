/*
 * Turns a status code into a fixed sentence; the strings are literals, so callers never free them.
 */
#include "video/video_reader.h"

namespace Lumora::video {

const char* video_status_text(video_status status) {
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // new status missing here.
  switch (status) {
    case video_status::ok: return "success";
    case video_status::not_found: return "the file cannot be opened";
    case video_status::not_video: return "the file holds no video";
    case video_status::unsupported:
      return "the video's codec, pixel format or colour matrix cannot be read";
    case video_status::too_large: return "the video's frames are outside the sizes served";
    case video_status::out_of_range: return "a frame index or time is outside the video";
    case video_status::bad_request:
      return "the settings, the output or the reader's state refuse the request";
    case video_status::truncated: return "the stream ends or breaks before a frame it lists";
    case video_status::end: return "the last frame has been read";
    case video_status::failed: return "decoding or processing failed";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "unknown status";
}

}  // namespace Lumora::video
