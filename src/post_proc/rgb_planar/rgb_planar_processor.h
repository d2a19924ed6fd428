#pragma once

// The RGB planar post-processor: scales, white-balances, gamma-corrects and
// rotates three-plane or RGB888 frames on a thread pool, writing planar or
// RGB888 output or a network tensor, and reports each frame through the
// host's completion callback.

#include <atomic>
#include <cstddef>

#include <lumora/lumora_common.h>
#include <lumora/post_proc/gamma_correction.h>
#include <lumora/post_proc/rgb_planar/frame_stage.h>
#include <lumora/post_proc/scaler_edge.h>
#include <lumora/post_proc/tensor.h>
#include <lumora/post_proc/white_balance.h>
#include <lumora/post_processor.h>
#include <lumora/utils/aligned_buffer.h>
#include <lumora/utils/threading/threadpool.h>

namespace Lumora {

class FrameInFlight;          // the frame in flight as term and the destructor see it
class prepared_frame_scaler;  // the scaling kept from frame to frame

class RgbPlanarProcessor : public PostProcessor {
 public:
  RgbPlanarProcessor();
  RgbPlanarProcessor(const RgbPlanarProcessor&) = delete;
  RgbPlanarProcessor& operator=(const RgbPlanarProcessor&) = delete;
  // Waits for this processor's frame in flight, if any (not for the rest of
  // the pool). Inside that frame's own callback it does not wait: the frame's
  // work is over, and the pool thread touches nothing of the processor once
  // the callback returns. On another thread of the same pool it waits too,
  // which never ends when no other pool thread can run the frame.
  ~RgbPlanarProcessor() override;

  // Binds the processor; wb_params and gamma_params hold three elements
  // (R, G, B) and are copied. The record stays the host's. Returns 0.
  [[nodiscard]] int init(ThreadPool* threadpool, out_buf_done_clbk_info_t& clbk_info,
                         const white_balance_params_t* wb_params,
                         const gamma_correction_params_t* gamma_params);

  // The frame scaler's edge for the frames submitted from now on; compliant
  // (the defined bytes) until set. Kept across init and term.
  void set_edge(scaler_edge edge) { edge_ = edge; }
  scaler_edge edge() const { return edge_; }

  // Splits each frame submitted from now on into `bands` bands of rows (1
  // to MAX_BANDS, clamped; 1, the default, runs the chain as one piece):
  // the scaling, then white balance, gamma and rotation, then the output,
  // each stage's bands run side by side on band_pool's threads and on the
  // frame's own thread (band_pool null: all on the frame's thread). Each
  // band has its own share of the scaler's work memory, so the work memory
  // grows with the bands; the bytes do not change. band_pool may be the
  // processor's own pool only if it has a thread to spare for the bands.
  // Kept across init and term.
  static constexpr int MAX_BANDS = 256;
  void set_bands(ThreadPool* band_pool, int bands);
  int bands() const { return bands_; }

  // The stage chain's result for the current frame: 0 when the output was
  // written, otherwise the code of the step that stopped it (the output is
  // then incomplete or untouched). Set before the callback is called, so the
  // callback can read it, and kept until the next process hands a frame to
  // the pool. FRAME_PENDING while there is no result: before the first
  // frame, while a frame's chain runs, after a hand-off the pool refused.
  static constexpr int FRAME_PENDING = -1;
  int frame_status() const { return frame_status_.load(); }

  // The stage whose code frame_status holds (frame_stage_text and
  // frame_status_text in status_text.h give the words); none while
  // frame_status is 0 or FRAME_PENDING. Set and kept with frame_status.
  frame_stage_t frame_stage() const { return frame_stage_.load(); }

  // The last stage for the frames submitted from now on: the tensor of the
  // rotated frame (post_proc/tensor.h) written straight from the chain's
  // planes, in place of the planar or RGB888 output; null: off, the default.
  // The record is copied and kept across init and term. Returns
  // check_tensor_values' code; a refused record turns the stage off and
  // makes process refuse every frame (5) until a record or null is accepted.
  // With a tensor, process reads only out_params.res (the tensor's width and
  // height; format, stride and num_scanlines are unused), dst needs the
  // element size's alignment instead of 128 bytes, and the frame writes
  // exactly the tensor's elements.
  [[nodiscard]] int set_tensor_output(const tensor_params_t* params);

  buffer_requirements_t get_in_buffer_requirements() const override;
  buffer_requirements_t get_out_buffer_requirements() const override;

  // Waits for the previous frame (callback included), then hands this one to
  // the pool. The input is three planes (LUMORA_FORMAT_RGB8_PLANAR, 128-byte
  // aligned) or RGB888 rows at any address, in_params.stride pixels apart,
  // read in place a band of rows at a time; RGB888 input also takes derived
  // shrinks beyond 16x (to 256x) in two passes.
  // 1/2: dst/src not 128-byte aligned (src: planar input only); 3: the
  // pool's wait failed; 4: the pool refused the frame; 5: the last
  // set_tensor_output was refused (checked first), or a tensor is set and
  // check_tensor refuses it at out_params.res. Only an accepted frame (0) gets a callback
  // (none when the record's clbk is null). Unbound (before init, after term): 3.
  [[nodiscard]] int process(void* dst, void* src, const frame_params_t& in_params,
                            const frame_params_t& out_params,
                            const process_params_t& proc_params) override;

  // Unbinds and releases the buffers. With a frame of this processor in
  // flight it first waits for that frame's end (callback included), but not
  // for other frames on the pool. Inside that frame's own callback it runs
  // at once (the frame's work is over; a process from there is refused
  // anyway). On another thread of the processor's pool, where the frame may
  // be queued behind the caller, it is deferred: it runs on the frame's
  // thread right after the callback returns.
  void term() override;

 private:
  int config(const frame_params_t& in_params, const frame_params_t& out_params,
             const process_params_t& proc_params);
  struct stage_result {
    frame_stage_t stage;
    int code;
  };
  stage_result process_impl();
  stage_result scale_stage();
  stage_result band_stages(int first, int last, int& out_offset);
  stage_result output_stage(int first, int last, int out_offset);
  static void worker_func(void* args);
  void release();
  FrameInFlight& in_flight();
  prepared_frame_scaler& scaler();
  int prepare_scaling(const frame_params_t& in_params, const frame_params_t& scaled);

  out_buf_done_clbk_info_t* clbk_info_ = nullptr;
  ThreadPool* threadpool_ = nullptr;
  void* src_ = nullptr;
  void* dst_ = nullptr;
  frame_params_t in_params_{};
  frame_params_t out_params_{};
  process_params_t proc_params_{};
  frame_params_t frame_scaler_out_params_{};
  frame_params_t rotation_out_params_{};
  AlignedBuffer<unsigned char> frame_scaler_scratch_;
  AlignedBuffer<unsigned char> scale_out_buf_;
  AlignedBuffer<unsigned char> rotate_out_buf_;
  white_balance_params_t wb_params_[3]{};
  gamma_correction_params_t gamma_params_[3]{};
  bool wb_identity_ = false;                         // the white balance changes no sample
  bool gamma_identity_ = false;                      // nor do the curves
  scaler_edge edge_ = scaler_edge::compliant;        // the setting
  scaler_edge frame_edge_ = scaler_edge::compliant;  // the current frame's
  ThreadPool* band_pool_ = nullptr;                  // the setting
  int bands_ = 1;
  ThreadPool* frame_band_pool_ = nullptr;  // the current frame's
  int frame_bands_ = 1;
  bool tensor_on_ = false;       // the setting
  bool tensor_refused_ = false;  // the last record set was refused
  tensor_params_t tensor_{};
  bool frame_tensor_on_ = false;  // the current frame's
  tensor_params_t frame_tensor_{};
  std::atomic<int> frame_status_{FRAME_PENDING};
  std::atomic<frame_stage_t> frame_stage_{frame_stage_t::none};
  // The FrameInFlight, built in place: its locks stay out of the installed
  // headers, and it needs no heap block.
  static constexpr size_t IN_FLIGHT_BYTES = 256;
  alignas(std::max_align_t) unsigned char in_flight_[IN_FLIGHT_BYTES];
  // The prepared_frame_scaler, built in place likewise; its programs live in
  // frame_scaler_scratch_.
  static constexpr size_t SCALER_BYTES = 4096;
  alignas(std::max_align_t) unsigned char scaler_[SCALER_BYTES];
};

}  // namespace Lumora
