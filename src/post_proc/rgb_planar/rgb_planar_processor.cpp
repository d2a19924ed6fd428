#include "post_proc/rgb_planar/rgb_planar_processor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "post_proc/frame_transforms.h"
#include "post_proc/rgb_planar/frame_in_flight.h"
#include "post_proc/rgb_planar/prepared_frame_scaler.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "utils/buffer_utils.h"
#include "utils/threading/row_bands.h"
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

int dim(uint32_t v) { return static_cast<int>(v); }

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

// Three plane pointers `offset` bytes on.
RgbPlanarPtrs rows_at(RgbPlanarPtrs p, size_t offset) {
  return RgbPlanarPtrs(p[0] + offset, p[1] + offset, p[2] + offset);
}

// Where rows [first, last) of a frame of `height` rows land, rotated, in the
// rotated frame (out_stride bytes a row): the rows a quarter turn makes of
// them are columns, mirrored over the height rounded up to whole vectors
// for CW_90 (first and, unless last is the height, last multiples of 128).
size_t rotated_band_offset(Rotate dir, int first, int last, int height, int out_stride) {
  switch (dir) {
    case Rotate::CW_90:
      return round_up_to_mulNVEC(static_cast<uint32_t>(height)) -
             round_up_to_mulNVEC(static_cast<uint32_t>(last));
    case Rotate::CW_180: return static_cast<size_t>(height - last) * out_stride;
    case Rotate::CW_270: return static_cast<size_t>(first);
    default: return static_cast<size_t>(first) * out_stride;
  }
}

// Where the visible pixels start in each rotated row, as rotate() reports it.
int rotated_out_offset(Rotate dir, const frame_params_t& in, const frame_params_t& out) {
  if (dir == Rotate::CW_90) return dim(out.stride) - dim(in.res.height);
  if (dir == Rotate::CW_180) return dim(out.stride) - dim(in.res.width);
  return 0;
}

}  // namespace

void RgbPlanarProcessor::set_bands(ThreadPool* band_pool, int bands) {
  band_pool_ = band_pool;
  bands_ = std::clamp(bands, 1, MAX_BANDS);
}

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
  frame_band_pool_ = band_pool_;
  frame_bands_ = band_pool_ ? bands_ : 1;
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
  if (prepare_scaling(in_params, l.frame_scaler_out) != 0) return 1;
  const uint64_t scaled_bytes = three_planes_bytes(l.frame_scaler_out);
  if (scaled_bytes == 0 || keep_or_resize(scale_out_buf_, scaled_bytes, NVEC) != 0) return 1;
  const uint64_t rotated_bytes = three_planes_bytes(l.rotation_out);
  if (rotated_bytes == 0 || keep_or_resize(rotate_out_buf_, rotated_bytes, NVEC) != 0) return 1;
  frame_scaler_out_params_ = l.frame_scaler_out;
  rotation_out_params_ = l.rotation_out;
  return 0;
}

// A frame of the last frame's scaling and band count runs its programs
// again; another plans and builds them into the scratch (its size is the
// scaler's query).
int RgbPlanarProcessor::prepare_scaling(const frame_params_t& in_params,
                                        const frame_params_t& scaled) {
  const frame_scaling_t scaling = frame_scaling(in_params, scaled, frame_edge_, frame_bands_);
  if (scaler().serves(scaling)) return 0;
  size_t scratch_size = 0;
  if (!scaler().plan(scaling, scratch_size)) return 1;
  if (keep_or_resize(frame_scaler_scratch_, scratch_size, NVEC) != 0) return 1;
  return scaler().build(frame_scaler_scratch_.get()) ? 0 : 1;
}

RgbPlanarProcessor::stage_result RgbPlanarProcessor::scale_stage() {
  RgbPlanarPtrs scale_out_ptrs(scale_out_buf_.get(), frame_scaler_out_params_);
  // Packed input is read in place, band by band; planes go straight in.
  return {in_params_.format == LUMORA_FORMAT_RGB888 ? frame_stage_t::scale_packed
                                                    : frame_stage_t::scale,
          scaler().scale(in_params_, frame_scaler_out_params_, static_cast<uint8_t*>(src_),
                         scale_out_ptrs, frame_band_pool_)};
}

// Rows [first, last) of the scaled frame: white balance and gamma in place,
// then rotated into the rotation buffer.
RgbPlanarProcessor::stage_result RgbPlanarProcessor::band_stages(int first, int last,
                                                                 int& out_offset) {
  frame_params_t band = frame_scaler_out_params_;
  band.res.height = static_cast<uint32_t>(last - first);
  RgbPlanarPtrs rows = rows_at(RgbPlanarPtrs(scale_out_buf_.get(), frame_scaler_out_params_),
                               static_cast<size_t>(first) * band.stride);
  if (!wb_identity_) {
    const int r = white_balance_rgb_planar(band, band, wb_params_, rows, rows);
    if (r != 0) return {frame_stage_t::white_balance, r};
  }
  if (!gamma_identity_) {
    const int r = gamma_correction_rgb_planar(band, band, gamma_params_, rows, rows);
    if (r != 0) return {frame_stage_t::gamma, r};
  }
  const Rotate dir = degrees_to_rotate_direction(proc_params_.orientation_degrees);
  if (dir == Rotate::NONE) return {frame_stage_t::none, 0};  // see output_stage
  RgbPlanarPtrs rotated =
      rows_at(RgbPlanarPtrs(rotate_out_buf_.get(), rotation_out_params_),
              rotated_band_offset(dir, first, last, dim(frame_scaler_out_params_.res.height),
                                  dim(rotation_out_params_.stride)));
  return {frame_stage_t::rotate,
          rotate_rgb_planar(band, rotation_out_params_, out_offset, dir, rows, rotated)};
}

// Rows [first, last) of the rotated frame into the output: the tensor's
// rows, RGB888 rows or the planes' rows.
RgbPlanarProcessor::stage_result RgbPlanarProcessor::output_stage(int first, int last,
                                                                  int out_offset) {
  const int wr = dim(rotation_out_params_.stride);
  const int w = dim(rotation_out_params_.res.width);
  const int rows = last - first;
  // Unrotated, the scaled planes are the rotated frame (the same layout),
  // and the rotation buffer is free for the packed rows.
  const bool unrotated =
      degrees_to_rotate_direction(proc_params_.orientation_degrees) == Rotate::NONE;
  uint8_t* const frame = unrotated ? scale_out_buf_.get() : rotate_out_buf_.get();
  uint8_t* const spare = unrotated ? rotate_out_buf_.get() : scale_out_buf_.get();
  const RgbPlanarPtrs rotated =
      rows_at(RgbPlanarPtrs(frame, rotation_out_params_), static_cast<size_t>(first) * wr);
  if (frame_tensor_on_) {
    // The band's rows with the whole tensor's strides.
    const tensor_geometry_t g =
        tensor_geometry(frame_tensor_, w, dim(rotation_out_params_.res.height));
    tensor_params_t band = frame_tensor_;
    band.row_stride = g.row_stride;
    if (band.layout == tensor_layout::chw) band.plane_stride = g.plane_stride;
    const uint8_t* const tensor_in[3] = {rotated[0] + out_offset, rotated[1] + out_offset,
                                         rotated[2] + out_offset};
    return {frame_stage_t::tensor,
            planes_to_tensor(tensor_in, wr, w, rows, band,
                             static_cast<uint8_t*>(dst_) + first * g.row_stride)};
  }
  auto* const dst = static_cast<uint8_t*>(dst_);
  if (out_params_.format == LUMORA_FORMAT_RGB888) {
    uint8_t* const packed = spare + static_cast<size_t>(first) * 3 * wr;
    const int r = rgb_planar_to_rgb_packed(wr, rows, wr, 3 * wr, rotated, packed);
    if (r != 0) return {frame_stage_t::pack, r};
    const int out_stride = 3 * dim(out_params_.stride);
    return {frame_stage_t::copy, copy(3 * w, rows, 3 * wr, out_stride, packed + 3 * out_offset,
                                      dst + static_cast<size_t>(first) * out_stride)};
  }
  frame_params_t from = rotation_out_params_;
  frame_params_t to = out_params_;
  from.res.height = to.res.height = static_cast<uint32_t>(rows);
  RgbPlanarPtrs in_rows = rotated + out_offset;
  RgbPlanarPtrs out_rows =
      rows_at(RgbPlanarPtrs(dst, out_params_), static_cast<size_t>(first) * out_params_.stride);
  return {frame_stage_t::copy, copy_rgb_planar(from, to, in_rows, out_rows)};
}

namespace {

// The stage results of a frame's bands, the topmost failure kept.
struct band_results {
  template <typename Stage>
  int run(ThreadPool* pool, const row_bands& split, Stage stage) {
    auto body = [&](int band, int first, int last) {
      results[band] = stage(band, first, last);
      return results[band].code;
    };
    return run_row_bands(pool, split, body);
  }
  // The first failing band's stage and code.
  template <typename Result>
  Result failure(int bands) const {
    for (int b = 0; b < bands; ++b)
      if (results[b].code != 0) return {results[b].stage, results[b].code};
    return {frame_stage_t::none, 0};
  }
  struct result {
    frame_stage_t stage = frame_stage_t::none;
    int code = 0;
  } results[RgbPlanarProcessor::MAX_BANDS];
};

}  // namespace

RgbPlanarProcessor::stage_result RgbPlanarProcessor::process_impl() {
  int r = config(in_params_, out_params_, proc_params_);
  if (r != 0) return {frame_stage_t::config, r};
  // Planes in bands are scaled band by band below; packed rows, and planes
  // in one piece, here.
  const bool scale_in_bands = frame_bands_ > 1 && in_params_.format != LUMORA_FORMAT_RGB888;
  if (scale_in_bands) {
    RgbPlanarPtrs scale_out_ptrs(scale_out_buf_.get(), frame_scaler_out_params_);
    r = scaler().start_bands(in_params_, frame_scaler_out_params_, static_cast<uint8_t*>(src_),
                             scale_out_ptrs);
    if (r != 0) return {frame_stage_t::scale, r};
  } else if (const stage_result scaled = scale_stage(); scaled.code != 0) {
    return scaled;
  }

  // A quarter turn moves whole 128-row blocks of the scaled frame, so its
  // bands start at multiples of 128; a band scales two rows at least.
  const Rotate dir = degrees_to_rotate_direction(proc_params_.orientation_degrees);
  const bool quarter = dir == Rotate::CW_90 || dir == Rotate::CW_270;
  const int out_offset = rotated_out_offset(dir, frame_scaler_out_params_, rotation_out_params_);
  const int h = dim(frame_scaler_out_params_.res.height);
  const int granule = quarter ? static_cast<int>(NVEC) : 2;
  band_results results;
  const row_bands rotating{h, std::clamp(h / granule, 1, frame_bands_), quarter ? granule : 1};
  if (results.run(frame_band_pool_, rotating, [&](int band, int first, int last) {
        if (scale_in_bands && scaler().run_band(band, first, last) != 0)
          return band_results::result{frame_stage_t::scale, 1};
        int band_offset = 0;
        const stage_result s = band_stages(first, last, band_offset);
        return band_results::result{s.stage, s.code};
      }) != 0)
    return results.failure<stage_result>(frame_bands_);
  const row_bands output{dim(rotation_out_params_.res.height), frame_bands_, 1};
  if (results.run(frame_band_pool_, output, [&](int, int first, int last) {
        const stage_result s = output_stage(first, last, out_offset);
        return band_results::result{s.stage, s.code};
      }) != 0)
    return results.failure<stage_result>(frame_bands_);
  return {frame_stage_t::none, 0};
}

}  // namespace Lumora
