#pragma once

// The interface through which the host drives a frame post-processor.

#include <lumora/lumora_common.h>

namespace Lumora {

class PostProcessor {
 public:
  struct process_params_t {
    int orientation_degrees;  // clockwise rotation of the output
  };

  virtual buffer_requirements_t get_in_buffer_requirements() const = 0;
  virtual buffer_requirements_t get_out_buffer_requirements() const = 0;
  // Submits one frame; 0 when accepted. The completion callback follows for
  // every accepted frame.
  [[nodiscard]] virtual int process(void* dst, void* src, const frame_params_t& in_params,
                                    const frame_params_t& out_params,
                                    const process_params_t& proc_params) = 0;
  virtual void term() = 0;
  virtual ~PostProcessor() = default;
};

}  // namespace Lumora
