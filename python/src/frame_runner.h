#pragma once

// One process's native state for running frames (a frame pipeline and the
// aligned planes a copied input goes through), and one frame through it.

#include <pybind11/numpy.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "image_array.h"
#include "out_array.h"
#include "pipeline/accepted_frame.h"
#include "pipeline/pipeline.h"
#include "process_identity.h"
#include "utils/aligned_buffer.h"

namespace lumora_py {

// A forked child inherits a copy whose mutex may be held by a thread that
// does not exist there, so each process builds its own (see `owner`).
struct native_state {
  process_identity owner = this_process();
  std::mutex mutex;  // one frame at a time per processor
  Lumora::FramePipeline pipeline;
  Lumora::accepted_frame checked;  // the last frame the binding checked; the GIL guards it
  AlignedBuffer<unsigned char> planes;
  AlignedBuffer<unsigned char> staging;  // results for destinations not written directly
};

// The settings of the package's calls: the output size (checked, ValueError),
// rotation, layout, mode, pad and edge ids, wb (12 bytes: sub, add, gain, shift for
// R, G, B) and lut (768 bytes: the R, G and B tables).
// tensor: None (uint8 samples) or the package's tensor record, (dtype id,
// bgr, mean, std, quantize, qscale, zero_point); its values are checked
// here (ValueError with the reason).
Lumora::pipeline_settings frame_settings(int out_w, int out_h, int rotate, bool planar, int mode,
                                         int pad, int edge, const pybind11::bytes& wb,
                                         const pybind11::bytes& lut,
                                         const pybind11::object& tensor = pybind11::none());

// Packed results in another byte order than RGB888: "rgb" (no change),
// "bgr" or a 32-bit order, for uint8 HWC results only (ValueError
// otherwise).
void set_packed_output(Lumora::pipeline_settings& s, const std::string& packed);

// The result's shape and dtype, with `leading` axes in front ((N,) for a
// batch), and the result itself: a fresh aligned array, or `out` when it
// has that shape and dtype (see checked_out).
std::vector<pybind11::ssize_t> result_shape(const Lumora::pipeline_settings& s,
                                            const std::vector<pybind11::ssize_t>& leading);
pybind11::dtype result_dtype(const Lumora::pipeline_settings& s);
pybind11::array result_for(const Lumora::pipeline_settings& s, const pybind11::object& out,
                           const std::vector<pybind11::ssize_t>& leading = {});

// The (H, W, 3) image through the state's pipeline into out, read in place
// when it is interleaved RGB rows (band by band, fit excepted) or planes the
// processor reads, else copied into the state's planes first. The
// error, or "" when written. Call without the GIL, holding st.mutex.
std::string run_frame(native_state& st, const image_array& img, const Lumora::pipeline_settings& s,
                      uint8_t* out);

// A result into a destination of its shape and dtype: write(settings, out)
// makes the frame at out with the settings (the tensor's strides filled in
// when the destination is written directly, else packed into st.staging,
// which is then copied). Its error, or "". Call without the GIL.
using frame_writer = std::function<std::string(const Lumora::pipeline_settings&, uint8_t*)>;
std::string write_result(native_state& st, Lumora::pipeline_settings s, const out_frame& dst,
                         const frame_writer& write);

// The image through the state's pipeline into dst.
std::string run_into(native_state& st, const image_array& img, const Lumora::pipeline_settings& s,
                     const out_frame& dst);

}  // namespace lumora_py
