#pragma once

// One process's native state for running frames (a frame pipeline and the
// aligned planes a copied input goes through), and one frame through it.

#include <pybind11/numpy.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "frame_pipeline.h"
#include "image_array.h"
#include "utils/aligned_buffer.h"

namespace lumora_py {

// A forked child inherits a copy whose mutex may be held by a thread that
// does not exist there, so each process builds its own (see `owner`).
struct native_state {
  pid_t owner = getpid();
  std::mutex mutex;  // one frame at a time per processor
  lumora_tool::frame_pipeline pipeline;
  AlignedBuffer<unsigned char> planes;
};

// The settings of the package's calls: the output size (checked, ValueError),
// rotation, layout, mode, pad and edge ids, wb (12 bytes: sub, add, gain, shift for
// R, G, B) and lut (768 bytes: the R, G and B tables).
lumora_tool::process_settings frame_settings(int out_w, int out_h, int rotate, bool planar,
                                             int mode, int pad, int edge,
                                             const pybind11::bytes& wb,
                                             const pybind11::bytes& lut);

// A fresh aligned uint8 result of the settings' shape, with `leading` axes
// in front ((N,) for a batch).
pybind11::array_t<uint8_t> result_array(const lumora_tool::process_settings& s,
                                        const std::vector<pybind11::ssize_t>& leading = {});

// The (H, W, 3) image through the state's pipeline into out, read in place
// when its planes allow, else copied into the state's planes first. The
// error, or "" when written. Call without the GIL, holding st.mutex.
std::string run_frame(native_state& st, const image_array& img,
                      const lumora_tool::process_settings& s, uint8_t* out);

}  // namespace lumora_py
