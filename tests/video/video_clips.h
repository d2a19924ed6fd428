#pragma once

// Clips made once per build tree with Debian's ffmpeg from the sample
// photograph (panned and zoomed, so they really compress), and the frames
// a plain in-order decode gives, processed by the pipeline.

#include <lumora/pipeline.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Lumora::video::test {

// The clip's path, made on first use (an empty path when ffmpeg failed).
std::string clip(const std::string& name);
// Every clip's name.
std::vector<std::string> clip_names();

struct reference_frames {
  std::vector<std::vector<uint8_t>> bytes;  // per frame, presentation order
  std::vector<int64_t> key_frame;           // per frame: the key frame at or before it
};

// Every frame decoded in order by FFmpeg's API, each run through a fresh
// pipeline with these settings.
reference_frames decode_in_order(const std::string& path, const pipeline_settings& s);

}  // namespace Lumora::video::test
