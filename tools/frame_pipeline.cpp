/*
 * Takes one frame through size checks, input preparation and the processor, and reports a refusal
 * or failure as text. The run overloads check first, allocate an output buffer, go through
 * run_packed, run_planes or run_yuv, and turn the buffer into an outcome. Planar, raw 4:2:0 and
 * packed fit frames are first prepared as planes and reach submit through run_processor, while
 * packed stretch and fill frames are submitted from where they lie. submit is the one place that
 * calls process(). The processor, the pool and m_finished belong to the object, so one pipeline
 * serves one frame at a time.
 */
#include "frame_pipeline.h"

#include <cmath>
#include <cstring>

#include "post_proc/frame_scaler.h"
#include "post_proc/frame_transforms.h"
#include "hscaler/zeb_scaler.h"
#include "processor_input.h"
#include "status_text.h"

namespace lumora_tool {

using namespace Lumora::io;


using namespace Lumora;

gamma_correction_params_t identity_lut() {
  gamma_correction_params_t p{};
  for (int x = 0; x < 256; ++x) p.lut[x] = static_cast<uint8_t>(x);
  return p;
}

gamma_correction_params_t gamma_lut(double g) {
  gamma_correction_params_t p{};
  // A g above 1 lifts the mid-tones: with g = 2, x = 64 gives 255 * sqrt(64 / 255), about 127.7,
  // stored as 128. 0 and 255 map to themselves for any finite g above 0.
  for (int x = 0; x < 256; ++x)
    p.lut[x] = static_cast<uint8_t>(std::lround(255.0 * std::pow(x / 255.0, 1.0 / g)));
  return p;
}

frame_pipeline::frame_pipeline() : m_pool(ThreadPool::caller_thread) {
  m_done.clbk = &frame_pipeline::on_done;
  // The callback is a plain function pointer, so the object travels as its context. Its address
  // must therefore stay the same, which the deleted copy operations ensure.
  m_done.clbk_ctx = this;
}

frame_pipeline::~frame_pipeline() {
  // The pool is drained before the processor is terminated, so term() does not run with chain work
  // still queued.
  m_pool.wait();
  m_processor.term();
}

int frame_pipeline::on_done(void* ctx, void*) {
  // A plain bool is enough: the callback runs on the calling thread, inside process().
  static_cast<frame_pipeline*>(ctx)->m_finished = true;
  return 0;
}

namespace {

// Next multiple of 128, multiples staying as they are: 720 gives 847 & ~127 = 768, and 640 stays
// 640.
uint32_t round128(uint32_t x) { return (x + 127) & ~127u; }

// The frame the processor scales into: the output, turned back for 90/270.
void scaled_size(const process_settings& s, int& w, int& h) {
  const Rotate dir = degrees_to_rotate_direction(s.rotate_degrees);
  // Rotation comes after scaling, so a quarter turn swaps the sides: a 1080x1920 output at 90
  // degrees is scaled as 1920x1080. At 0 or 180 the sizes are the output's own.
  const bool turned = dir == Rotate::CW_90 || dir == Rotate::CW_270;
  w = turned ? s.out_height : s.out_width;
  h = turned ? s.out_width : s.out_height;
}

// The processor's output in dst as the tool's outcome.
process_outcome outcome_from(const plane_set& dst, const process_settings& s) {
  process_outcome outcome;
  const auto ow = static_cast<uint32_t>(s.out_width);
  const auto oh = static_cast<uint32_t>(s.out_height);
  outcome.picture.width = s.out_width;
  outcome.picture.height = s.out_height;
  outcome.picture.channels = 3;
  outcome.picture.pixels.resize(static_cast<size_t>(ow) * oh * 3);
  const uint8_t* out = dst.plane(0);
  if (s.rgb888) {
    std::memcpy(outcome.picture.pixels.data(), out, outcome.picture.pixels.size());
  } else {
    outcome.planes = plane_set(s.out_width, s.out_height, 3);
    for (int k = 0; k < 3; ++k)
      for (uint32_t y = 0; y < oh; ++y) {
        // Planes follow each other without gaps, so row y of plane k starts (k * oh + y) rows in.
        // For a 4x2 output, plane 1, row 1 starts at byte (1 * 2 + 1) * 4 = 12, and its first
        // sample goes to byte (1 * 4 + 0) * 3 + 1 = 13 of the interleaved picture.
        const uint8_t* row = out + (static_cast<size_t>(k) * oh + y) * ow;
        std::memcpy(outcome.planes.row(k, static_cast<int>(y)), row, ow);
        for (uint32_t x = 0; x < ow; ++x) outcome.picture.pixels[(y * ow + x) * 3 + k] = row[x];
      }
  }
  outcome.ok = true;
  return outcome;
}

// A single plane of triple width gives width * height * 3 bytes in one block, which fits RGB888
// rows and three consecutive planes alike.
plane_set output_planes(const process_settings& s) { return plane_set(s.out_width * 3, s.out_height, 1); }

// What a 4:2:0 frame is scaled to in YUV before the mode runs in RGB: for
// fit the content window, for fill (and a fit the mode refuses, refused
// then with its reason) the frame's own size, converted as it is.
scale_window yuv_content(int in_w, int in_h, int scaled_w, int scaled_h, scale_mode mode) {
  scale_window content{0, 0, in_w, in_h};
  if (mode == scale_mode::fit &&
      scale_mode_window(in_w, in_h, scaled_w, scaled_h, mode, content) != res_OK)
    content = {0, 0, in_w, in_h};
  return content;
}

// The processor's part of the geometry: its scaler from the prepared input
// to the scaled frame, and its two frame buffers of 3 x Wr x Hr bytes, which
// it sizes in 32 bits.
bool check_processor(const input_plan& plan, uint32_t plan_stride, int in_width, int in_height,
                     const process_settings& s, std::string& error) {
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  size_t scratch = 0;
  size_t scratch_align = 0;
  const std::string sizes = std::to_string(in_width) + "x" + std::to_string(in_height) +
                            " into " + std::to_string(scaled_w) + "x" + std::to_string(scaled_h);
  // The query serves as the validity test: its result code decides, and the scratch size and
  // alignment it returns are dropped. The strides must be those of the real run, or the answer
  // would be for another geometry.
  if (frame_scaler_get_scratch_params(plan.width, plan.height, scaled_w, scaled_h,
                                      static_cast<int>(plan_stride),
                                      static_cast<int>(round128(static_cast<uint32_t>(scaled_w))),
                                      scratch, scratch_align, s.edge) != 0) {
    error = "the scaler cannot turn " + sizes;
    return false;
  }
  // Computed in 64 bits so that the product cannot wrap before it is compared. A 1920x1080 output
  // needs 3 * 1920 * 1152 = 6635520 bytes; 40000x40000 rounds to 40064 a side and needs
  // 4815372288, which is refused.
  const uint64_t frame_bytes = 3 * uint64_t{round128(static_cast<uint32_t>(s.out_width))} *
                               round128(static_cast<uint32_t>(s.out_height));
  if (frame_bytes + 128 > UINT32_MAX) {
    error = "cannot turn " + sizes + ": the processor's frame buffers (3 x " +
            std::to_string(s.out_width) + " x " + std::to_string(s.out_height) +
            " bytes, rounded to whole vectors) must stay below 4 GiB";
    return false;
  }
  return true;
}


}  // namespace

bool frame_pipeline::check(int in_width, int in_height, const process_settings& s,
                           std::string& error) {
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  input_plan plan;
  // The order matters: the first call fills plan, and the second reads it only if the first
  // succeeded. No planes exist yet, so the stride is predicted as the plan's width rounded up to
  // 128.
  return plan_processor_input(in_width, in_height, scaled_w, scaled_h, s.mode, s.pad, s.edge,
                              plan, error) &&
         check_processor(plan, round128(static_cast<uint32_t>(plan.width)), in_width, in_height, s,
                         error);
}

bool frame_pipeline::check(const yuv_input& how, const process_settings& s, std::string& error) {
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  input_plan plan;
  // Stretch reaches the scaled size in one step, in YUV. The other modes need two plans, YUV to
  // the content size and then RGB content to the scaled frame, and the processor is checked
  // against the second. These steps must mirror run_yuv, or a frame could pass here and be refused
  // there.
  if (s.mode == scale_mode::stretch)
    return plan_processor_input(how, scaled_w, scaled_h, plan, error) &&
           check_processor(plan, round128(static_cast<uint32_t>(plan.width)), how.width,
                           how.height, s, error);
  const scale_window content = yuv_content(how.width, how.height, scaled_w, scaled_h, s.mode);
  input_plan rgb;
  return plan_processor_input(how, content.width, content.height, rgb, error) &&
         plan_processor_input(content.width, content.height, scaled_w, scaled_h, s.mode, s.pad,
                              s.edge, plan, error) &&
         check_processor(plan, round128(static_cast<uint32_t>(plan.width)), how.width, how.height,
                         s, error);
}

process_outcome frame_pipeline::run(const image& in, const process_settings& s) {
  process_outcome outcome;
  if (!check(in.width, in.height, s, outcome.error)) return outcome;
  plane_set dst = output_planes(s);
  bool ok = false;
  if (in.channels == 3) {
    // The stride of a packed frame counts pixels, not bytes, so tight rows have a stride of
    // in.width.
    const packed_frame packed{in.pixels.data(), in.width, in.height,
                              static_cast<uint32_t>(in.width)};
    ok = run_packed(packed, dst.plane(0), s, outcome.error);
  } else {
    // Declared outside the call so that planes placed in it last until run_planes returns.
    plane_set storage;
    ok = run_planes(planar_copy(in, storage), dst.plane(0), s, outcome.error);
  }
  if (!ok) return outcome;
  return outcome_from(dst, s);
}

bool frame_pipeline::run_packed(const packed_frame& in, uint8_t* dst, const process_settings& s,
                                std::string& error) {
  // Repeated even after run() has checked, because callers can also enter here directly with their
  // own dst.
  if (!check(in.width, in.height, s, error)) return false;
  // Fit needs padding around the content, which the source rows do not contain, so it gets a
  // prepared input instead of a window into the image.
  if (s.mode == scale_mode::fit) {
    int scaled_w = 0;
    int scaled_h = 0;
    scaled_size(s, scaled_w, scaled_h);
    processor_input src;
    return make_packed_fit_input(in, scaled_w, scaled_h, s.pad, s.edge, src, error) &&
           run_processor(src, in.width, in.height, dst, s, error);
  }
  // Fill scales its crop window: a window of the rows, read where it lies.
  scale_window w{0, 0, in.width, in.height};
  if (s.mode == scale_mode::fill) {
    int scaled_w = 0;
    int scaled_h = 0;
    scaled_size(s, scaled_w, scaled_h);
    scale_mode_window(in.width, in.height, scaled_w, scaled_h, s.mode, w);
  }
  // Stride and x are in pixels, hence the factor 3 over both: with a stride of 640, a window at x
  // = 10, y = 2 starts at byte 3 * (2 * 640 + 10) = 3870.
  const uint8_t* window = in.pixels + 3 * (static_cast<size_t>(w.y) * in.stride + w.x);
  const frame_params_t in_params{{static_cast<uint32_t>(w.width), static_cast<uint32_t>(w.height)},
                                 in.stride, static_cast<uint32_t>(w.height), LUMORA_FORMAT_RGB888};
  // submit takes one void pointer for both planes and packed rows; the cast drops const to match
  // it.
  return submit(const_cast<uint8_t*>(window), in_params, dst, s, error);
}


process_outcome frame_pipeline::run(const yuv_frame& in, const yuv_input& how,
                                    const process_settings& s) {
  process_outcome outcome;
  yuv_input geometry = how;
  // Layout and size come from the frame itself, so the check covers what will be processed even if
  // how describes something else.
  geometry.layout = in.layout();
  geometry.width = in.width();
  geometry.height = in.height();
  if (!check(geometry, s, outcome.error)) return outcome;
  plane_set dst = output_planes(s);
  if (!run_yuv(in, how, dst.plane(0), s, outcome.error)) return outcome;
  return outcome_from(dst, s);
}

bool frame_pipeline::run_yuv(const yuv_frame& in, const yuv_input& how, uint8_t* dst,
                             const process_settings& s, std::string& error) {
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  processor_input src;
  if (s.mode == scale_mode::stretch) {
    if (!make_processor_input(in, how, scaled_w, scaled_h, src, error)) return false;
    return run_processor(src, in.width(), in.height(), dst, s, error);
  }
  const scale_window content = yuv_content(in.width(), in.height(), scaled_w, scaled_h, s.mode);
  // rgb stays in scope until run_processor returns, so src can refer to its planes. The second
  // call applies the mode: fit pads around the content, fill crops and scales the full-size RGB
  // frame.
  processor_input rgb;
  if (!make_processor_input(in, how, content.width, content.height, rgb, error)) return false;
  if (!make_processor_input(rgb.frame, scaled_w, scaled_h, s.mode, s.pad, s.edge, src, error))
    return false;
  return run_processor(src, in.width(), in.height(), dst, s, error);
}

bool frame_pipeline::run_planes(const planar_frame& in, uint8_t* dst, const process_settings& s,
                                std::string& error) {
  int scaled_w = 0;
  int scaled_h = 0;
  scaled_size(s, scaled_w, scaled_h);
  processor_input src;
  if (!make_processor_input(in, scaled_w, scaled_h, s.mode, s.pad, s.edge, src, error))
    return false;
  return run_processor(src, in.width, in.height, dst, s, error);
}

bool frame_pipeline::run_processor(const processor_input& src, int in_width, int in_height,
                                   uint8_t* dst, const process_settings& s, std::string& error) {
  const planar_frame& f = src.frame;
  // Checked again with the stride the planes really have, since the static check had to predict
  // it. in_width and in_height appear only in the error text.
  if (!check_processor({f.width, f.height}, f.stride, in_width, in_height, s, error))
    return false;
  const frame_params_t in_params{{static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height)},
                                 f.stride, f.lines, LUMORA_FORMAT_RGB8_PLANAR};
  return submit(f.planes, in_params, dst, s, error);
}

bool frame_pipeline::submit(void* src, const frame_params_t& in_params, uint8_t* dst,
                            const process_settings& s, std::string& error) {
  // Tested before the processor is touched, so a bad tensor record is refused with dst unwritten.
  if (s.tensor) {
    const tensor_check_t check = check_tensor(*s.tensor, s.out_width, s.out_height);
    if (check.code != tensor_ok) {
      error = check.reason;
      return false;
    }
  }
  const auto ow = static_cast<uint32_t>(s.out_width);
  const auto oh = static_cast<uint32_t>(s.out_height);
  // A zero stride or line count means tight: for 640x480 planar output the second plane then
  // starts at byte 640 * 480 = 307200.
  const frame_params_t out_params{{ow, oh}, s.out_stride != 0 ? s.out_stride : ow,
                                  s.out_lines != 0 ? s.out_lines : oh,
                                  s.rgb888 ? LUMORA_FORMAT_RGB888 : LUMORA_FORMAT_RGB8_PLANAR};
  // Run for each frame, so the white balance, curves, edge and tensor are those of this call and
  // nothing carries over from the previous settings.
  m_processor.init(&m_pool, m_done, s.wb.data(), s.gamma.data());
  m_processor.set_edge(s.edge);
  // The tensor was checked above, so the processor takes it.
  m_processor.set_tensor_output(s.tensor ? &*s.tensor : nullptr);
  // Must be cleared before process(), which sets it through the callback; clearing it later would
  // erase the completion.
  m_finished = false;
  const PostProcessor::process_params_t proc{s.rotate_degrees};
  const int r = m_processor.process(dst, src, in_params, out_params, proc);
  if (r != 0) {
    error = std::string("the processor refused the frame: ") +
            processor_status_text(processor_call::process, r);
    return false;
  }
  // The chain and its callback ran inside process().
  if (!m_finished) {
    error = "the processor did not complete the frame";
    return false;
  }
  // Completion alone does not mean success: the callback can have run although a stage failed, so
  // the status is read as well. The stage is needed to put the status into words.
  const int status = m_processor.frame_status();
  if (status != 0) {
    const frame_stage_t stage = m_processor.frame_stage();
    error = std::string("the processor failed in ") + frame_stage_text(stage) + ": " +
            frame_status_text(stage, status);
    return false;
  }
  return true;
}

}  // namespace lumora_tool
