#pragma once

// One frame through an RgbPlanarProcessor, as a host application drives it:
// planes in, completion callback, planes or RGB888 out. The processor's pool
// runs the chain on the calling thread, so a call costs no hand-over to
// another thread (what makes small frames cheap); pipelines on separate
// threads run side by side.

#include <array>
#include <optional>
#include <string>

#include "io/image.h"
#include "processor_input.h"
#include "yuv_input.h"
#include "post_proc/gamma_correction.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "post_proc/scale_plane_mode.h"
#include "post_proc/tensor.h"
#include "post_proc/scaler_edge.h"
#include "post_proc/white_balance.h"
#include "utils/threading/threadpool.h"

namespace lumora_tool {

struct process_settings {
  int out_width = 0;
  int out_height = 0;
  int rotate_degrees = 0;
  // How the frame meets the pre-rotation output size (the pad: fit only).
  Lumora::scale_mode mode = Lumora::scale_mode::stretch;
  Lumora::pad_mode pad = Lumora::pad_mode::gray;
  // What every scaling of the frame samples beyond the image's edges.
  Lumora::scaler_edge edge = Lumora::scaler_edge::compliant;
  bool rgb888 = true;
  // The output's rows: pixels from one row to the next (0: out_width) and,
  // for planar output, rows from one plane to the next (0: out_height).
  uint32_t out_stride = 0;
  uint32_t out_lines = 0;
  std::array<Lumora::white_balance_params_t, 3> wb{{{0, 0, 128, 7}, {0, 0, 128, 7}, {0, 0, 128, 7}}};
  std::array<Lumora::gamma_correction_params_t, 3> gamma{};
  // A network tensor instead of uint8 planes or RGB888: dst is then the
  // tensor's first element (aligned to the element size), laid out by the
  // record's strides.
  std::optional<Lumora::tensor_params_t> tensor;
};

// The identity curve, and round(255 * (x / 255)^(1 / g)).
Lumora::gamma_correction_params_t identity_lut();
Lumora::gamma_correction_params_t gamma_lut(double g);

struct process_outcome {
  bool ok = false;
  std::string error;     // why the frame was refused
  Lumora::io::image picture;         // the output as an image (RGB)
  Lumora::io::plane_set planes;      // planar output as the processor wrote it (planar only)
};

class frame_pipeline {
 public:
  frame_pipeline();
  frame_pipeline(const frame_pipeline&) = delete;
  frame_pipeline& operator=(const frame_pipeline&) = delete;
  ~frame_pipeline();

  // Whether a frame of in_width x in_height (planes or an image), or the raw
  // frame `how` describes, can be processed with these settings: every
  // scaler query and size limit of the run, and nothing allocated. run
  // checks first; a caller that allocates the output itself should too.
  static bool check(int in_width, int in_height, const process_settings& s, std::string& error);
  static bool check(const yuv_input& how, const process_settings& s, std::string& error);

  // Processes one frame and waits for its completion callback. A grey image
  // feeds the same plane to R, G and B.
  process_outcome run(const Lumora::io::image& in, const process_settings& s);
  // A raw 4:2:0 frame: scaled in YUV, converted, then the processor at 1:1.
  // Fit scales in YUV to the content and pads around it in RGB; fill
  // converts the whole frame and crops and scales it in RGB.
  process_outcome run(const Lumora::io::yuv_frame& in, const yuv_input& how, const process_settings& s);

  // The same from planes into dst (128-byte aligned): RGB888 rows, or three
  // planes one after the other, of out_width x out_height with the rows the
  // settings give. False, with the reason, when refused (dst untouched) or
  // when the processor's chain failed (dst incomplete or untouched).
  bool run_planes(const planar_frame& in, uint8_t* dst, const process_settings& s,
                  std::string& error);

  // A packed frame the same way into dst, as for run_planes, read in place
  // band by band: stretch and fill by the processor (fill: its crop
  // window), fit into its content first (a plane set of the output's size).
  bool run_packed(const packed_frame& in, uint8_t* dst, const process_settings& s,
                  std::string& error);

  // A raw 4:2:0 frame the same way into dst, as for run_planes.
  bool run_yuv(const Lumora::io::yuv_frame& in, const yuv_input& how, uint8_t* dst, const process_settings& s,
               std::string& error);

  // The processor alone, on an input already prepared (in_width x in_height:
  // the original size, for messages), into dst as for run_planes.
  bool run_processor(const processor_input& src, int in_width, int in_height, uint8_t* dst,
                     const process_settings& s, std::string& error);

 private:
  static int on_done(void* ctx, void* out_buf);
  // Hands the frame (planes or RGB888 rows) to the processor and waits for
  // its callback.
  bool submit(void* src, const Lumora::frame_params_t& in_params, uint8_t* dst,
              const process_settings& s, std::string& error);

  ThreadPool m_pool;
  Lumora::RgbPlanarProcessor m_processor;
  Lumora::out_buf_done_clbk_info_t m_done{};
  bool m_finished = false;  // set by the callback
};

}  // namespace lumora_tool
