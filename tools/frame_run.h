#pragma once

// The tool's frames through the library's frame pipeline: a decoded image or
// a raw 4:2:0 frame as a view, and the output as an image to write (planar
// output also as its planes).

#include <string>

#include "io/image.h"
#include "pipeline/pipeline.h"

namespace lumora_tool {

struct process_outcome {
  bool ok = false;
  std::string error;             // why the frame was refused
  Lumora::io::image picture;     // the output as an image (RGB)
  Lumora::io::plane_set planes;  // planar output as the pipeline wrote it (planar only)
};

// An image's view: RGB rows as they are; grey: its one plane as R, G and B.
Lumora::frame_view view_of(const Lumora::io::image& img);

// The frame through the pipeline (RGB888 or planes, rows of the output's
// width) as an outcome.
process_outcome run_frame(Lumora::FramePipeline& pipeline, const Lumora::frame_view& in,
                          const Lumora::pipeline_settings& s);

}  // namespace lumora_tool
