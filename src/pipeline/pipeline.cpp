/*
 * Takes a frame through size checks, a preparation route and the planar processor into the
 * caller's tensor, planes or packed rows. run accepts a geometry it has just seen or calls check,
 * then tests the memory, sets up the bands and picks a route; the routes end in submit, which
 * binds the processor and reads its result. Buffers, threads and the bound tables live in
 * pipeline_state and are reused from frame to frame, so one pipeline must not run two frames at
 * once. check uses none of that state.
 */
#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "pipeline/accepted_frame.h"
#include "pipeline/input_plan.h"
#include "pipeline/packed_output.h"
#include "pipeline/pixel_formats.h"
#include "pipeline/prepare_input.h"
#include "pipeline/prepare_raw.h"
#include "pipeline/prepare_rows.h"
#include "pipeline/view_staging.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "status_text.h"
#include "utils/threading/threadpool.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

// The processor runs its chain on the calling thread (a pool of the caller
// thread), so a frame costs no hand-over to another thread.
struct pipeline_state {
  ThreadPool pool{ThreadPool::caller_thread};
  ThreadPool* shared_pool = nullptr;     // the caller's pool for the bands
  std::unique_ptr<ThreadPool> own_pool;  // else threads started for them, kept
  size_t own_workers = 0;                // the threads own_pool was asked for
  RgbPlanarProcessor processor;
  out_buf_done_clbk_info_t done{};
  bool finished = false;  // set by the callback
  // True once the processor holds the tables copied into wb and gamma below, which submit compares
  // with the settings of the next frame.
  bool bound = false;
  std::array<white_balance_params_t, 3> wb{};
  std::array<gamma_correction_params_t, 3> gamma{};
  prepare_buffers buffers;
  work_buffer staging;      // a view copied into aligned planes
  work_buffer packed;       // the output planes of a packed output other than RGB888
  accepted_frame accepted;  // the last frame check accepted

  pipeline_state() {
    done.clbk = [](void* ctx, void*) {
      static_cast<pipeline_state*>(ctx)->finished = true;
      return 0;
    };
    // The callback gets the address of this object, so the state must stay where it was built.
    // FramePipeline holds it through a pointer, and moving a pipeline leaves that address
    // unchanged.
    done.clbk_ctx = this;
  }
  // The caller-thread pool has run every frame before process returned.
  ~pipeline_state() { processor.term(); }

  // The pool for `bands` bands: the caller's, or one of bands - 1 threads
  // (the calling thread runs bands too); null when threads cannot be
  // started.
  ThreadPool* band_pool(int bands) {
    // The caller's pool is used whatever its size; the band count is not compared with its
    // threads.
    if (shared_pool != nullptr) return shared_pool;
    const auto workers = static_cast<size_t>(bands - 1);
    // The pool grows but does not shrink: one made for 8 bands serves 4 as well. The test uses the
    // number asked for, not the number started, so a pool that got fewer threads is not rebuilt on
    // each frame.
    if (own_pool == nullptr || own_workers < workers) {
      // The old pool is released and its count cleared before the new one is made, so after a
      // failure the next call starts afresh.
      own_pool.reset();
      own_workers = 0;
      try {
        own_pool = std::make_unique<ThreadPool>(workers);
      } catch (...) {  // its lists' memory; no thread has started then
        return nullptr;
      }
      // Fewer threads than asked for still run every band.
      if (own_pool->num_threads() == 0) {
        own_pool.reset();
        return nullptr;
      }
      own_workers = workers;
    }
    return own_pool.get();
  }
};

namespace {

constexpr int MAX_SIDE = 65535;

bool side_served(int v) { return v >= 1 && v <= MAX_SIDE; }

// The route of a format known to the table.
format_route route_of(pixel_format f) { return describe_format(f)->route; }

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The output's geometry: its rows (and planes) and the bytes they span.
pipeline_result check_output(const pipeline_settings& s, size_t& bytes) {
  // Sizes are widened to 64 bits before they are multiplied, as the product of two 65535 sides and
  // three planes does not fit in 32.
  const auto w = static_cast<uint64_t>(s.out_width);
  const auto h = static_cast<uint64_t>(s.out_height);
  if (s.output == output_kind::tensor) {
    const tensor_check_t t = check_tensor(s.tensor, s.out_width, s.out_height);
    if (t.code != tensor_ok) return refusal(pipeline_status::bad_output, t.reason);
    bytes = tensor_geometry(s.tensor, s.out_width, s.out_height).bytes;
    return accepted();
  }
  const int pixel_bytes = s.output == output_kind::packed ? packed_pixel_bytes(s.packed_format) : 3;
  const uint64_t stride = s.out_stride != 0 ? s.out_stride : w;
  const uint64_t lines = s.out_lines != 0 ? s.out_lines : h;
  // The distance between planes matters only for a planar output, so out_lines is not tested for
  // interleaved rows.
  if (stride < w || (s.output == output_kind::planes && lines < h))
    return refusal(pipeline_status::bad_output, "output rows of " + std::to_string(stride) +
                                                    " pixels and planes of " +
                                                    std::to_string(lines) + " rows cannot hold " +
                                                    size_text(s.out_width, s.out_height));
  // The span ends at the last pixel, without the padding after it. For 100x50 with a stride of 128
  // and 64 lines, planes need (128 + 49) * 128 + 100 = 22756 bytes and 3-byte pixels 3 * (49 * 128
  // + 100) = 19116.
  bytes = s.output == output_kind::planes ? (2 * lines + h - 1) * stride + w
                                          : pixel_bytes * ((h - 1) * stride + w);
  return accepted();
}

pipeline_result check_sizes(const frame_view& in, const pipeline_settings& s) {
  if (s.threads < 0)
    return refusal(
        pipeline_status::bad_settings,
        "threads is " + std::to_string(s.threads) + ": 1 or more, or 0 for one per processor core");
  if (!side_served(s.out_width) || !side_served(s.out_height))
    return refusal(pipeline_status::bad_settings, "the output size " +
                                                      size_text(s.out_width, s.out_height) +
                                                      " is outside 1x1 to 65535x65535");
  // Wrong tensor values are bad settings and are refused here; how the tensor fits the output size
  // is tested later by check_output and refused as a bad output.
  if (s.output == output_kind::tensor) {
    const tensor_check_t t = check_tensor_values(s.tensor);
    if (t.code != tensor_ok) return refusal(pipeline_status::bad_settings, t.reason);
  }
  if (s.output == output_kind::packed && packed_pixel_bytes(s.packed_format) == 0)
    return refusal(pipeline_status::bad_settings,
                   std::string("a packed output is rgb, bgr, rgba, bgra, argb, abgr, rgbx, bgrx, "
                               "xrgb or xbgr, not ") +
                       pixel_format_name(s.packed_format));
  // This must come before route_of, which uses the descriptor without a null check.
  if (describe_format(in.format) == nullptr)
    return refusal(pipeline_status::bad_view,
                   "the view's pixel format (value " + std::to_string(static_cast<int>(in.format)) +
                       ") is not one the pipeline reads; it reads " + pixel_format_names());
  if (!side_served(in.width) || !side_served(in.height))
    return refusal(pipeline_status::bad_view, "the frame size " + size_text(in.width, in.height) +
                                                  " of the " + pixel_format_name(in.format) +
                                                  " view is outside 1x1 to 65535x65535");
  // A Bayer view carries bits and packing that the size tests above do not cover.
  if (route_of(in.format) == format_route::bayer) return check_raw_view(in, s);
  return accepted();
}

// Every scaler query and size limit of the frame's route to the processor.
pipeline_result check_route(const frame_view& in, const pipeline_settings& s) {
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  input_plan plan;
  pipeline_result r;
  const format_route route = route_of(in.format);
  if (route == format_route::rgb_rows || route == format_route::yuv_rows) {
    // The rows route has its own planner, which reports the size it hands to the processor through
    // plan.width and plan.height.
    r = plan_rows_route(in, *describe_format(in.format), s, plan.width, plan.height);
  } else if (route == format_route::bayer) {
    // The raw route delivers planes already at the scaled size, so the processor is checked for a
    // 1:1 scaling.
    r = plan_raw_route(in, s);
    plan.width = scaled_w;
    plan.height = scaled_h;
  } else if (route != format_route::yuv420) {
    r = plan_rgb_input(in.width, in.height, scaled_w, scaled_h, s.mode, s.pad, s.edge, plan);
  } else {
    const yuv420_layout_t layout =
        in.format == pixel_format::nv12 ? LUMORA_YUV420_NV12 : LUMORA_YUV420_I420;
    // A stretch is done wholly in YUV. The other modes need two accepted steps: the frame to its
    // content size in YUV, then that size to the scaled frame in RGB.
    if (s.mode == scale_mode::stretch) {
      r = plan_yuv_input(layout, in.width, in.height, scaled_w, scaled_h, plan, pipeline_bands(s));
    } else {
      const scale_window c = yuv_content(in.width, in.height, scaled_w, scaled_h, s.mode);
      r = plan_yuv_input(layout, in.width, in.height, c.width, c.height, plan, pipeline_bands(s));
      // This overwrites the YUV plan on purpose: the processor receives what the RGB step
      // produces, and that size is checked below.
      if (r.ok())
        r = plan_rgb_input(c.width, c.height, scaled_w, scaled_h, s.mode, s.pad, s.edge, plan);
    }
  }
  if (!r.ok()) return r;
  // The stride is that of a prepared plane, its width rounded up to whole vectors, not the stride
  // of the caller's view.
  return check_processor(plan.width, plan.height,
                         zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(plan.width)),
                         in.width, in.height, s);
}

bool output_aligned(const void* dst, const pipeline_settings& s) {
  // A tensor needs only the alignment of its element, the other outputs that of a whole vector. A
  // null address passes this test, so run tests for null separately.
  const size_t alignment =
      s.output == output_kind::tensor ? tensor_element_size(s.tensor.dtype) : zeb_scaler::NVEC;
  return reinterpret_cast<uintptr_t>(dst) % alignment == 0;
}

}  // namespace

frame_view rgb888_view(const uint8_t* pixels, int width, int height, size_t stride) {
  frame_view v;
  v.format = pixel_format::rgb888;
  v.width = width;
  v.height = height;
  v.planes[0] = pixels;
  // In bytes: 1920 pixels without padding are 5760. A stride that is not a multiple of 3 sends the
  // frame through prepare_rows instead of run_packed.
  v.strides[0] = stride;
  return v;
}

frame_view rgb_planar_view(const uint8_t* r, const uint8_t* g, const uint8_t* b, int width,
                           int height, size_t stride) {
  frame_view v;
  v.format = pixel_format::rgb_planar;
  v.width = width;
  v.height = height;
  v.planes[0] = r;
  v.planes[1] = g;
  v.planes[2] = b;
  v.strides[0] = v.strides[1] = v.strides[2] = stride;
  return v;
}

frame_view yuv420_view(const yuv420_frame_t& frame, yuv_matrix_t matrix, yuv_range_t range) {
  frame_view v;
  // A layout other than NV12 is taken as I420. The plane pointers are borrowed, so the frame's
  // memory must stay valid while the view is in use.
  v.format = frame.layout == LUMORA_YUV420_NV12 ? pixel_format::nv12 : pixel_format::i420;
  v.width = static_cast<int>(frame.res.width);
  v.height = static_cast<int>(frame.res.height);
  for (int k = 0; k < 3; ++k) {
    v.planes[k] = frame.planes[k];
    v.strides[k] = frame.strides[k];
  }
  v.matrix = matrix;
  v.range = range;
  return v;
}

int pipeline_bands(const pipeline_settings& s) {
  // One thread is settled before the cores are counted, so such a caller does not pay for the
  // count.
  if (s.threads == 1) return 1;
  // Counted once: the count is a file read, which would cost a small frame
  // more than its pixels.
  static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Zero asks for one band per core; hardware_concurrency may report 0, which counts as one core.
  const int wanted = s.threads == 0 ? cores : std::max(1, s.threads);
  // Asking for more bands than cores gains nothing: 12 threads on 8 cores give at most 8 bands.
  return std::min({wanted, cores, RgbPlanarProcessor::MAX_BANDS});
}

FramePipeline::FramePipeline() : state_(std::make_unique<pipeline_state>()) {}
// The pool is borrowed, not owned, and must outlive the pipeline. Delegating to the default
// constructor makes state_ exist before it is used.
FramePipeline::FramePipeline(ThreadPool& pool) : FramePipeline() { state_->shared_pool = &pool; }
// A pipeline that has been moved from holds no state, so it may be assigned to or destroyed but
// not run.
FramePipeline::FramePipeline(FramePipeline&&) noexcept = default;
FramePipeline& FramePipeline::operator=(FramePipeline&&) noexcept = default;
// Defaulted here, where pipeline_state is a complete type, as deleting it requires.
FramePipeline::~FramePipeline() = default;

pipeline_result FramePipeline::check(const frame_view& in, const pipeline_settings& s) {
  // The order matters: the route and output checks rely on a known format and on sides within
  // range.
  pipeline_result r = check_sizes(in, s);
  if (r.ok()) r = check_route(in, s);
  size_t bytes = 0;
  if (r.ok()) r = check_output(s, bytes);
  // A refusal reports 0 bytes, the value accepted_frame uses for nothing kept.
  r.output_bytes = r.ok() ? bytes : 0;
  return r;
}

namespace {

// Hands the frame (planes or RGB888 rows) to the processor and waits for
// its callback.
pipeline_result submit(pipeline_state& st, const void* src, const frame_params_t& in_params,
                       void* dst, const pipeline_settings& s) {
  // Binding is repeated only for the first frame or when the tables differ. The comparison is by
  // bytes, so equal values stored differently merely cost one more init.
  if (!st.bound || std::memcmp(&st.wb, &s.wb, sizeof st.wb) != 0 ||
      std::memcmp(&st.gamma, &s.gamma, sizeof st.gamma) != 0) {
    if (st.processor.init(&st.pool, st.done, s.wb.data(), s.gamma.data()) != 0)
      return refusal(pipeline_status::failed, "the processor could not be bound");
    st.wb = s.wb;
    st.gamma = s.gamma;
    st.bound = true;
  }
  // Edge and tensor are set for each frame because they are not part of the binding. The null
  // pointer for other outputs clears a tensor left by an earlier frame.
  st.processor.set_edge(s.edge);
  const int t =
      st.processor.set_tensor_output(s.output == output_kind::tensor ? &s.tensor : nullptr);
  if (t != 0) return refusal(pipeline_status::bad_settings, tensor_status_text(t));
  const auto ow = static_cast<uint32_t>(s.out_width);
  const auto oh = static_cast<uint32_t>(s.out_height);
  // A stride or line count of 0 means rows or planes without gaps. A tensor output passes RGB888
  // here too; its layout was given by set_tensor_output.
  const frame_params_t out_params{
      {ow, oh},
      s.out_stride != 0 ? s.out_stride : ow,
      s.out_lines != 0 ? s.out_lines : oh,
      s.output == output_kind::planes ? LUMORA_FORMAT_RGB8_PLANAR : LUMORA_FORMAT_RGB888};
  // Cleared before the call because the callback sets it during process; a value left from the
  // last frame would hide a frame that did not complete.
  st.finished = false;
  const PostProcessor::process_params_t proc{s.rotate_degrees};
  const int r = st.processor.process(dst, const_cast<void*>(src), in_params, out_params, proc);
  if (r != 0)
    return refusal(pipeline_status::failed, std::string("the processor refused the frame: ") +
                                                processor_status_text(processor_call::process, r));
  // The chain and its callback ran inside process().
  if (!st.finished)
    return refusal(pipeline_status::failed, "the processor did not complete the frame");
  // A frame can be taken by process and still fail in a stage, so the return value and this status
  // are both tested.
  const int status = st.processor.frame_status();
  if (status != 0) {
    const frame_stage_t stage = st.processor.frame_stage();
    return refusal(pipeline_status::failed, std::string("the processor failed in ") +
                                                frame_stage_text(stage) + ": " +
                                                frame_status_text(stage, status));
  }
  return accepted();
}

// The processor on planes already prepared (in_w x in_h: the original size,
// for the reason).
pipeline_result submit_planes(pipeline_state& st, const planar_frame& f, int in_w, int in_h,
                              void* dst, const pipeline_settings& s) {
  // Tests the size and stride the preparation really produced, before they are handed to the
  // processor.
  pipeline_result r = check_processor(f.width, f.height, f.stride, in_w, in_h, s);
  if (!r.ok()) return r;
  const frame_params_t in_params{{static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height)},
                                 f.stride,
                                 f.lines,
                                 LUMORA_FORMAT_RGB8_PLANAR};
  return submit(st, f.planes, in_params, dst, s);
}

pipeline_result no_memory() {
  return refusal(pipeline_status::no_memory, "out of memory for the aligned copy of the frame");
}

// RGB888 rows whole pixels apart, read in place band by band: stretch and
// fill by the processor (fill: its crop window), fit into its content first.
pipeline_result run_packed(pipeline_state& st, const frame_view& in, void* dst,
                           const pipeline_settings& s) {
  // The processor counts strides in pixels: 5760 bytes become 1920. The caller comes here only
  // when the bytes divide evenly by 3.
  const auto stride = static_cast<uint32_t>(in.strides[0] / 3);
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  // Fit adds padding around the content, which a window into the source cannot express, so it is
  // prepared as planes first.
  if (s.mode == scale_mode::fit) {
    planar_frame src;
    const pipeline_result r = prepare_packed_fit(in.planes[0], in.width, in.height, stride,
                                                 scaled_w, scaled_h, s, st.buffers, src);
    return r.ok() ? submit_planes(st, src, in.width, in.height, dst, s) : r;
  }
  // A stretch keeps this whole-frame window; fill replaces it with the part it keeps.
  scale_window w{0, 0, in.width, in.height};
  if (s.mode == scale_mode::fill &&
      scale_mode_window(in.width, in.height, scaled_w, scaled_h, s.mode, w) != res_OK)
    return refusal(pipeline_status::refused, scaler_status_text(res_BADSCALEPARM));
  // Cropping only moves the start and keeps the stride. A window at (180, 2) in rows of 960 pixels
  // begins 3 * (2 * 960 + 180) = 6300 bytes in.
  const uint8_t* window = in.planes[0] + 3 * (static_cast<size_t>(w.y) * stride + w.x);
  const frame_params_t in_params{{static_cast<uint32_t>(w.width), static_cast<uint32_t>(w.height)},
                                 stride,
                                 static_cast<uint32_t>(w.height),
                                 LUMORA_FORMAT_RGB888};
  return submit(st, window, in_params, dst, s);
}

}  // namespace

namespace {

// The frame through its route into dst, as the settings (already checked)
// say, the output planes or RGB888 rows.
pipeline_result run_route(pipeline_state& st, const frame_view& in, const pipeline_settings& s,
                          void* dst) {
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  planar_frame src;
  pipeline_result r;
  const format_route route = route_of(in.format);
  // Rows a whole number of pixels apart skip the preparation below. Other RGB888 strides fall
  // through to prepare_rows, which takes strides in bytes.
  if (route == format_route::rgb888 && in.strides[0] % 3 == 0) return run_packed(st, in, dst, s);
  // This test must precede the next branch, which also accepts 4:2:0 and would otherwise take the
  // frames that can be read in place.
  if (route == format_route::yuv420 && yuv420_in_place(canonical_view(in))) {
    r = prepare_yuv(yuv420_record(canonical_view(in)), in.matrix, in.range, scaled_w, scaled_h, s,
                    st.buffers, src);
  } else if (route == format_route::rgb888 || route == format_route::rgb_rows ||
             route == format_route::yuv_rows || route == format_route::yuv420) {
    // 4:2:0 planes the scaler cannot read in place are read band by band
    // from their rows, with the same bytes.
    r = prepare_rows(in, *describe_format(in.format), s, st.buffers, src);
  } else if (route == format_route::bayer) {
    r = prepare_raw(in, s, st.buffers, src);
  } else {
    // The route left is planar RGB. conforming_planes may copy the view into staging, and null
    // planes mean that memory for the copy was not to be had.
    const planar_frame planes = conforming_planes(in, st.staging);
    if (planes.planes == nullptr) return no_memory();
    r = prepare_planes(planes, scaled_w, scaled_h, s, st.buffers.work, st.buffers.prescaled, src);
  }
  // in.width and in.height go along only for the text of a refusal; the processor works from the
  // size in src.
  return r.ok() ? submit_planes(st, src, in.width, in.height, dst, s) : r;
}

}  // namespace

pipeline_result FramePipeline::run(const frame_view& in, const pipeline_settings& s, void* dst) {
  pipeline_state& st = *state_;
  pipeline_result r;
  r.output_bytes = st.accepted.output_bytes(in, s);
  // Zero means the geometry or the settings differ from the last accepted frame. A refused frame
  // returns before keep, so the earlier acceptance stays in place.
  if (r.output_bytes == 0) {
    r = check(in, s);
    if (!r.ok()) return r;
    st.accepted.keep(in, s, r.output_bytes);
  }
  // Saved now because r is overwritten by each later step.
  const size_t bytes = r.output_bytes;
  // Tested for each frame, even one accepted from memory: the kept record does not cover plane
  // pointers or strides.
  if (r = check_view_memory(in); !r.ok()) return r;
  if (dst == nullptr || !output_aligned(dst, s))
    return refusal(pipeline_status::bad_output,
                   s.output == output_kind::tensor
                       ? "the output must be a non-null address aligned to the tensor's element"
                       : "the output must be a non-null address aligned to 128 bytes");
  const int bands = pipeline_bands(s);
  // One band needs no pool, so a single-threaded frame starts no threads.
  ThreadPool* const band_pool = bands > 1 ? st.band_pool(bands) : nullptr;
  if (bands > 1 && band_pool == nullptr)
    return refusal(pipeline_status::no_memory,
                   "the threads for " + std::to_string(bands) + " bands could not be started");
  st.buffers.band_pool = band_pool;
  st.buffers.bands = band_pool ? bands : 1;
  // The preparation and the processor get the same pool and band count, set anew for each frame
  // because the settings may have changed.
  st.processor.set_bands(band_pool, st.buffers.bands);
  if (s.output != output_kind::packed) {
    r = run_route(st, in, s, dst);
  } else if (s.packed_format == pixel_format::rgb888) {
    // Packed rgb888 is what the processor writes itself, so only the output kind changes and no
    // packing follows. The change is made to a copy, since the accepted record was kept with the
    // caller's settings.
    pipeline_settings rows = s;
    rows.output = output_kind::rgb888;
    r = run_route(st, in, rows, dst);
  } else {
    // The processor's planes in work memory, then packed into dst.
    const planar_frame planes = planes_in(st.packed, s.out_width, s.out_height);
    // Without the work planes there is nowhere to put the channels, so the frame stops here with
    // dst untouched.
    if (planes.planes == nullptr) return no_memory();
    pipeline_settings three = s;
    three.output = output_kind::planes;
    // The processor must write with the work planes' own stride and lines. The caller's out_stride
    // describes dst and is used only by pack_planes below.
    three.out_stride = planes.stride;
    three.out_lines = planes.lines;
    r = run_route(st, in, three, planes.planes);
    if (r.ok())
      pack_planes(planes.planes, planes.stride, planes.lines, s.out_width, s.out_height,
                  s.packed_format, static_cast<uint8_t*>(dst),
                  s.out_stride != 0 ? s.out_stride : static_cast<size_t>(s.out_width));
  }
  // The result of a route carries no byte count, so the saved one is put back on success; a
  // refusal keeps its own.
  if (r.ok()) r.output_bytes = bytes;
  return r;
}

}  // namespace Lumora
