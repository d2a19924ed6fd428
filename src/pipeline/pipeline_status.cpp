/*
 * Maps each pipeline status code to a fixed English sentence through a single switch, returning
 * string literals that live for the whole program, so the caller never frees them.
 */
#include "pipeline/pipeline.h"

namespace Lumora {

const char* pipeline_status_text(pipeline_status status) {
  switch (status) {
    case pipeline_status::ok: return "the frame was processed";
    case pipeline_status::bad_settings: return "the settings are outside what the pipeline serves";
    case pipeline_status::bad_view: return "the view does not describe a frame the pipeline reads";
    case pipeline_status::bad_output: return "the output cannot hold the frame";
    case pipeline_status::refused: return "the scalers cannot serve these sizes";
    case pipeline_status::too_large: return "the frame's work buffers would pass 4 GiB";
    case pipeline_status::no_memory: return "work memory could not be obtained";
    case pipeline_status::failed: return "a stage failed on the frame; the output is incomplete";
  }
  // Reached only by a value cast from outside the enumeration, since each enumerator returns
  // above.
  return "unknown pipeline status";
}

}  // namespace Lumora
