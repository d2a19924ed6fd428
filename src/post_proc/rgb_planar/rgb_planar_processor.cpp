#include "post_proc/rgb_planar/rgb_planar_processor.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "post_proc/frame_transforms.h"
#include "post_proc/rgb_planar/frame_in_flight.h"
#include "post_proc/rgb_planar/prepared_frame_scaler.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "utils/buffer_utils.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

namespace {

using zeb_scaler::NVEC;
using zeb_scaler::round_up_to_mulNVEC;

struct frame_layouts_t {
  frame_params_t frame_scaler_out;
  frame_params_t rotation_out;
};

// The rotated frame has the output's size padded to whole vectors in both
// directions; the scaled frame is that frame before the rotation.
frame_layouts_t calculate_frame_params(const frame_params_t& out_params,
                                       const PostProcessor::process_params_t& proc_params) {
  const uint32_t w = out_params.res.width;
  const uint32_t h = out_params.res.height;
  frame_layouts_t l;
  l.rotation_out = {
      {w, h}, round_up_to_mulNVEC(w), round_up_to_mulNVEC(h), LUMORA_FORMAT_RGB8_PLANAR};
  l.frame_scaler_out = rotate_frame_params(
      degrees_to_rotate_direction(proc_params.orientation_degrees), l.rotation_out);
  return l;
}

// Three planes of the frame's layout, refused (0) when the byte count or the
// buffer's alignment margin would not fit in 32 bits.
uint64_t three_planes_bytes(const frame_params_t& p) {
  const uint64_t bytes = 3ull * p.stride * p.num_scanlines;
  return bytes + NVEC <= UINT32_MAX ? bytes : 0;
}

bool valid_format(lumora_format_t f) {
  return f == LUMORA_FORMAT_RGB8_PLANAR || f == LUMORA_FORMAT_RGB888;
}

// Parameters under which a stage leaves every sample as it is: the frame
// then skips the stage, with the same bytes.
bool is_identity(const white_balance_params_t& p) {
  return p.sub == 0 && p.add == 0 && p.gain == 1 << (p.shift & 7);
}

bool is_identity(const gamma_correction_params_t& p) {
  for (int i = 0; i < 256; ++i)
    if (p.lut[i] != i) return false;
  return true;
}

template <typename Params>
bool all_identity(const Params (&p)[3]) {
  return is_identity(p[0]) && is_identity(p[1]) && is_identity(p[2]);
}

}  // namespace

RgbPlanarProcessor::RgbPlanarProcessor() {
  static_assert(sizeof(FrameInFlight) <= IN_FLIGHT_BYTES &&
                alignof(FrameInFlight) <= alignof(std::max_align_t));
  static_assert(sizeof(prepared_frame_scaler) <= SCALER_BYTES &&
                alignof(prepared_frame_scaler) <= alignof(std::max_align_t));
  new (in_flight_) FrameInFlight;
  new (scaler_) prepared_frame_scaler;
}

RgbPlanarProcessor::~RgbPlanarProcessor() {
  in_flight().before_destruction();
  rotate_out_buf_.clear();
  scale_out_buf_.clear();
  frame_scaler_scratch_.clear();
  scaler().~prepared_frame_scaler();
  in_flight().~FrameInFlight();
}

FrameInFlight& RgbPlanarProcessor::in_flight() {
  return *std::launder(reinterpret_cast<FrameInFlight*>(in_flight_));
}

prepared_frame_scaler& RgbPlanarProcessor::scaler() {
  return *std::launder(reinterpret_cast<prepared_frame_scaler*>(scaler_));
}

int RgbPlanarProcessor::init(ThreadPool* threadpool, out_buf_done_clbk_info_t& clbk_info,
                             const white_balance_params_t* wb_params,
                             const gamma_correction_params_t* gamma_params) {
  threadpool_ = threadpool;
  clbk_info_ = &clbk_info;
  std::memcpy(wb_params_, wb_params, sizeof(wb_params_));
  std::memcpy(gamma_params_, gamma_params, sizeof(gamma_params_));
  wb_identity_ = all_identity(wb_params_);
  gamma_identity_ = all_identity(gamma_params_);
  return 0;
}

buffer_requirements_t RgbPlanarProcessor::get_in_buffer_requirements() const {
  return {NVEC, NVEC};
}

buffer_requirements_t RgbPlanarProcessor::get_out_buffer_requirements() const { return {1, 1}; }

int RgbPlanarProcessor::set_tensor_output(const tensor_params_t* params) {
  if (params) {
    const int r = check_tensor_values(*params).code;
    if (r != tensor_ok) {
      // The previous record must not stay in force: the caller sized its
      // buffers for this one.
      tensor_on_ = false;
      tensor_refused_ = true;
      return r;
    }
    tensor_ = *params;
  }
  tensor_on_ = params != nullptr;
  tensor_refused_ = false;
  return 0;
}

int RgbPlanarProcessor::process(void* dst, void* src, const frame_params_t& in_params,
                                const frame_params_t& out_params,
                                const process_params_t& proc_params) {
  if (tensor_refused_) return 5;
  if (!is_aligned(dst, tensor_on_ ? tensor_element_size(tensor_.dtype) : NVEC)) return 1;
  if (in_params.format != LUMORA_FORMAT_RGB888 && !is_aligned(src, NVEC)) return 2;
  // An unbound processor has no pool to wait on: reported like a failed wait.
  if (!threadpool_ || threadpool_->wait() != 0) return 3;
  if (tensor_on_ && check_tensor(tensor_, static_cast<int>(out_params.res.width),
                                 static_cast<int>(out_params.res.height))
                            .code != tensor_ok)
    return 5;
  src_ = src;
  dst_ = dst;
  in_params_ = in_params;
  out_params_ = out_params;
  proc_params_ = proc_params;
  frame_edge_ = edge_;
  frame_tensor_on_ = tensor_on_;
  frame_tensor_ = tensor_;
  frame_stage_ = frame_stage_t::none;
  frame_status_ = FRAME_PENDING;
  clbk_info_->caller = OutBufDoneCaller::POST_PROCESSOR;
  in_flight().start();
  if (threadpool_->run({&RgbPlanarProcessor::worker_func, this}) < 0) {
    in_flight().cancel();
    return 4;
  }
  return 0;
}

void RgbPlanarProcessor::term() {
  const bool on_pool_thread = threadpool_ && threadpool_->on_worker_thread();
  if (in_flight().before_term(on_pool_thread) == FrameInFlight::term_action::now) release();
}

void RgbPlanarProcessor::release() {
  clbk_info_ = nullptr;
  threadpool_ = nullptr;
  in_params_ = {};
  out_params_ = {};
  proc_params_ = {};
  frame_scaler_out_params_ = {};
  rotation_out_params_ = {};
  frame_scaler_scratch_.clear();
  scaler().forget();
  scale_out_buf_.clear();
  rotate_out_buf_.clear();
  src_ = nullptr;
  dst_ = nullptr;
}

void RgbPlanarProcessor::worker_func(void* args) {
  auto* self = static_cast<RgbPlanarProcessor*>(args);
  const stage_result result = self->process_impl();
  // The stage first: a reader that sees the status sees its stage.
  self->frame_stage_ = result.code != 0 ? result.stage : frame_stage_t::none;
  self->frame_status_ = result.code;
  const fp_lumora_out_buf_done clbk = self->clbk_info_->clbk;
  void* const clbk_ctx = self->clbk_info_->clbk_ctx;
  void* const dst = self->dst_;
  bool destroyed = false;
  self->in_flight().enter_callback(&destroyed);
  if (clbk) clbk(clbk_ctx, dst);
  if (destroyed) return;  // by the callback: nothing of the processor is left
  self->in_flight().finish([self] { self->release(); });
}

namespace {

// Frames of one geometry keep their buffers: a block of the size asked for
// is used again, any other replaced.
int keep_or_resize(AlignedBuffer<unsigned char>& b, size_t size, uintptr_t alignment) {
  if (b.get() != nullptr && b.size() == size && b.alignment() == alignment) return 0;
  return b.resize(size, alignment);
}

}  // namespace

int RgbPlanarProcessor::config(const frame_params_t& in_params, const frame_params_t& out_params,
                               const process_params_t& proc_params) {
  if (!valid_format(in_params.format) || !(frame_tensor_on_ || valid_format(out_params.format)))
    return 1;
  // The packed output's byte stride must fit the int strides of the copy.
  if (!frame_tensor_on_ && out_params.format == LUMORA_FORMAT_RGB888 &&
      3ull * out_params.stride > INT_MAX)
    return 1;
  const frame_layouts_t l = calculate_frame_params(out_params, proc_params);
  // A frame of the last frame's scaling runs its programs again; another
  // plans and builds them into the scratch (its size is the scaler's query).
  const frame_scaling_t scaling = frame_scaling(in_params, l.frame_scaler_out, frame_edge_);
  if (!scaler().serves(scaling)) {
    size_t scratch_size = 0;
    if (!scaler().plan(scaling, scratch_size)) return 1;
    if (keep_or_resize(frame_scaler_scratch_, scratch_size, NVEC) != 0) return 1;
    if (!scaler().build(frame_scaler_scratch_.get())) return 1;
  }
  const uint64_t scaled_bytes = three_planes_bytes(l.frame_scaler_out);
  if (scaled_bytes == 0 || keep_or_resize(scale_out_buf_, scaled_bytes, NVEC) != 0) return 1;
  const uint64_t rotated_bytes = three_planes_bytes(l.rotation_out);
  if (rotated_bytes == 0 || keep_or_resize(rotate_out_buf_, rotated_bytes, NVEC) != 0) return 1;
  frame_scaler_out_params_ = l.frame_scaler_out;
  rotation_out_params_ = l.rotation_out;
  return 0;
}

RgbPlanarProcessor::stage_result RgbPlanarProcessor::process_impl() {
  int r = config(in_params_, out_params_, proc_params_);
  if (r != 0) return {frame_stage_t::config, r};
  RgbPlanarPtrs scale_out_ptrs(scale_out_buf_.get(), frame_scaler_out_params_);

  // Packed input is read in place, band by band; planes go straight in.
  r = scaler().scale(in_params_, frame_scaler_out_params_, static_cast<uint8_t*>(src_),
                     scale_out_ptrs);
  if (r != 0)
    return {in_params_.format == LUMORA_FORMAT_RGB888 ? frame_stage_t::scale_packed
                                                      : frame_stage_t::scale,
            r};
  if (!wb_identity_) {
    r = white_balance_rgb_planar(frame_scaler_out_params_, frame_scaler_out_params_, wb_params_,
                                 scale_out_ptrs, scale_out_ptrs);
    if (r != 0) return {frame_stage_t::white_balance, r};
  }
  if (!gamma_identity_) {
    r = gamma_correction_rgb_planar(frame_scaler_out_params_, frame_scaler_out_params_,
                                    gamma_params_, scale_out_ptrs, scale_out_ptrs);
    if (r != 0) return {frame_stage_t::gamma, r};
  }
  // Unrotated, the scaled planes are the rotated frame (the same layout),
  // and the rotation buffer is free for the packed rows.
  const Rotate rotate_dir = degrees_to_rotate_direction(proc_params_.orientation_degrees);
  RgbPlanarPtrs rotate_out_ptrs = scale_out_ptrs;
  uint8_t* spare = rotate_out_buf_.get();
  int out_offset = 0;
  if (rotate_dir != Rotate::NONE) {
    rotate_out_ptrs = RgbPlanarPtrs(rotate_out_buf_.get(), rotation_out_params_);
    spare = scale_out_buf_.get();
    r = rotate_rgb_planar(frame_scaler_out_params_, rotation_out_params_, out_offset, rotate_dir,
                          scale_out_ptrs, rotate_out_ptrs);
    if (r != 0) return {frame_stage_t::rotate, r};
  }

  const int wr = static_cast<int>(rotation_out_params_.stride);
  const int w = static_cast<int>(rotation_out_params_.res.width);
  const int h = static_cast<int>(rotation_out_params_.res.height);
  if (frame_tensor_on_) {
    const RgbPlanarPtrs planes = rotate_out_ptrs + out_offset;
    const uint8_t* const tensor_in[3] = {planes[0], planes[1], planes[2]};
    return {frame_stage_t::tensor, planes_to_tensor(tensor_in, wr, w, h, frame_tensor_, dst_)};
  }
  if (out_params_.format == LUMORA_FORMAT_RGB888) {
    r = rgb_planar_to_rgb_packed(wr, h, wr, 3 * wr, rotate_out_ptrs, spare);
    if (r != 0) return {frame_stage_t::pack, r};
    return {frame_stage_t::copy, copy(3 * w, h, 3 * wr, 3 * static_cast<int>(out_params_.stride),
                                      spare + 3 * out_offset, static_cast<uint8_t*>(dst_))};
  }
  RgbPlanarPtrs offset_rotate_out_ptrs = rotate_out_ptrs + out_offset;
  RgbPlanarPtrs dst_ptrs(static_cast<uint8_t*>(dst_), out_params_);
  return {frame_stage_t::copy,
          copy_rgb_planar(rotation_out_params_, out_params_, offset_rotate_out_ptrs, dst_ptrs)};
}

}  // namespace Lumora
