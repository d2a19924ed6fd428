#pragma once

// `lumora batch --stack OUT.npy`: every input's tensor as one slot of a
// single (N, C, H, W) or (N, H, W, C) array, in input order.

#include "batch_command.h"

namespace lumora_tool {

// All inputs at the same output size (--size, else the first input's); the
// file appears only when every input succeeded: otherwise each failed file
// is named and the exit code is EXIT_FILE, with nothing written.
int run_stack(const process_options& o, const batch_io& io, const yuv_input& how,
              Lumora::pipeline_settings settings);

}  // namespace lumora_tool
