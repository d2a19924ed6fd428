/*
 * Turns numeric result codes into English sentences. The same number means different things in
 * different operations, so each public function first picks a table by operation, call or stage
 * and then searches it for the code. The frame-level function sits on top and passes most stages
 * on to the plane and tensor functions. Every returned pointer is to a string literal, so callers
 * may keep it and must not free it; an unknown code or enum value still gets a text rather than
 * null.
 */
#include "status_text.h"

#include <cstddef>

#include "hscaler/zeb_scaler.h"
#include "post_proc/tensor.h"

namespace Lumora {

namespace {

// One row of a table. Rows are matched by code, so their order carries no meaning and codes may
// have gaps.
struct code_text {
  int code;
  const char* text;
};

constexpr const char* SUCCESS = "success";

// Searches from the front and returns the first match. The array is taken by reference so that its
// length N is deduced, and a table can grow without a separate count to update. The caller
// supplies the fallback text, which lets one search serve plane, processor, tensor and scaler
// codes.
template <size_t N>
const char* lookup(const code_text (&table)[N], int code, const char* unknown) {
  for (const code_text& entry : table)
    if (entry.code == code) return entry.text;
  return unknown;
}

// The four checks every whole-vector plane operation makes.
constexpr const char* IN_STRIDE = "the input stride is not a positive multiple of 128";
constexpr const char* OUT_STRIDE = "the output stride is not a positive multiple of 128";
constexpr const char* IN_BUFFER = "the input buffer is not 128-byte aligned";
constexpr const char* OUT_BUFFER = "the output buffer is not 128-byte aligned";
// Used where an operation reports a single code for all its stride and alignment checks, so the
// text cannot say which of them failed.
constexpr const char* PLANE_RULES =
    "a stride is not a positive multiple of 128 or a buffer is not 128-byte aligned";
constexpr const char* UNKNOWN_PLANE = "not a code of this plane operation";

// Copy has no alignment codes: its two failures compare the width with each stride.
constexpr code_text COPY[] = {{0, SUCCESS},
                              {1, "the width is greater than the input stride"},
                              {2, "the width is greater than the output stride"}};
// Shared by horizontal flip and white balance, which number these checks alike. If one of them
// gains a code of its own, it needs its own table.
constexpr code_text FOUR_CHECKS[] = {
    {0, SUCCESS}, {1, IN_STRIDE}, {2, OUT_STRIDE}, {3, IN_BUFFER}, {4, OUT_BUFFER}};
// Shared by vertical flip, transpose and rotation.
constexpr code_text ONE_CHECK[] = {{0, SUCCESS}, {1, PLANE_RULES}};
// The numbers are not consecutive: 1, 2 and 5 to 8 have no row here and give the fallback text.
// The stride and buffer texts are the shared ones, but under other numbers than in the four-check
// table.
constexpr code_text GAMMA[] = {
    {0, SUCCESS}, {3, IN_STRIDE}, {4, OUT_STRIDE}, {9, IN_BUFFER}, {10, OUT_BUFFER}};
// Code 1 differs in kind from the others: it reports a failure after writing began, so the output
// may hold part of a frame. Codes 2 and 8 have no row.
constexpr code_text FRAME_SCALER[] = {
    {0, SUCCESS},
    {1, "the scaler failed after writing began (the output may be partly written)"},
    {3, IN_STRIDE},
    {4, OUT_STRIDE},
    {5, IN_BUFFER},
    {6, OUT_BUFFER},
    {7, "the scratch buffer is not 128-byte aligned"},
    {9, "the scratch buffer is smaller than the scaler needs, or the scaler refuses the sizes"}};
// The scratch query has its own table because its code 1 means refused sizes or strides, whereas
// code 1 of the scaling call means a failure part way through.
constexpr code_text FRAME_SCALER_QUERY[] = {{0, SUCCESS},
                                            {1, "the scaler refuses these sizes or strides"}};
// Buffers come before strides here, the reverse of the four-check table, so code 1 is an input
// plane and not the input stride.
constexpr code_text PACK[] = {
    {0, SUCCESS},
    {1, "an input plane is not 128-byte aligned"},
    {2, OUT_BUFFER},
    {3, IN_STRIDE},
    {4, OUT_STRIDE},
    {5, "the output stride is below 3 bytes per pixel of the width rounded up to 128"}};
// The two strides have different rules: the packed input only has to hold 3 bytes per pixel, 300
// for a width of 100, while a planar output row must cover the width rounded up to 128.
constexpr code_text UNPACK[] = {
    {0, SUCCESS},
    {1, "an output plane is not 128-byte aligned"},
    {2, "the width or height is not positive"},
    {3, "the input stride is below 3 bytes per pixel of the width"},
    {4,
     "the output stride is not a positive multiple of 128 covering the width rounded up to "
     "128"}};
// These are the codes of the 4:2:0 conversion. The 4:2:2 and 4:4:4 row conversion numbers its
// failures differently, its code 1 being an unknown matrix, so its results must not be looked up
// here.
constexpr code_text YUV_TO_RGB[] = {
    {0, SUCCESS},
    {1, "the 4:2:0 layout is unknown"},
    {2, "the YUV matrix is unknown"},
    {3, "the YUV range is unknown"},
    {4, "the width or height is outside 4 to 65535"},
    {5,
     "an input plane is missing, not 128-byte aligned, or its stride is not valid for its "
     "row bytes"},
    {6, "the output is not an RGB planar frame of the input's width and height"},
    {7,
     "the output stride does not cover the width, or num_scanlines is not a multiple of 128 "
     "of at least the height"},
    {8, OUT_BUFFER}};

// Success is the one code listed for init; any other value gets the fallback text.
constexpr code_text PROCESSOR_INIT[] = {{0, SUCCESS}};
// Code 1 covers two alignment rules, since a tensor output is held to its element size and not to
// 128 bytes.
constexpr code_text PROCESSOR_PROCESS[] = {
    {0, SUCCESS},
    {1,
     "the output buffer is not 128-byte aligned (with a tensor: not aligned to its element "
     "size)"},
    {2, "the planar input buffer is not 128-byte aligned"},
    {3, "the processor is not bound to a thread pool, or waiting on the pool failed"},
    {4, "the thread pool refused the frame"},
    {5,
     "the tensor output is refused: the last tensor record set was invalid, or the tensor "
     "does not fit the output size"}};

// Keyed by the named status constants, so renumbering them does not put the texts out of step. A
// newly added status still needs a row here.
constexpr code_text TENSOR[] = {
    {tensor_ok, SUCCESS},
    {tensor_bad_dtype, "the element type is not one of u8, i8, f16 and f32"},
    {tensor_bad_layout, "the layout is not chw or hwc"},
    {tensor_bad_mean, "a mean is not a finite number"},
    {tensor_bad_std, "a std is not a positive finite number"},
    {tensor_bad_qscale, "the quantization scale is not a positive finite number"},
    {tensor_bad_zero_point, "the zero point is outside the element type's range"},
    {tensor_bad_size, "the width or height is not positive, or the tensor is larger than memory"},
    {tensor_bad_stride, "a tensor stride is too small or not a multiple of the element size"},
    {tensor_bad_input, "an input plane is null, or the input stride is below the width"},
    {tensor_bad_output, "the output is null or not aligned to the element size"}};

// The processor's own configuration step, and the packed-input scaler.
constexpr code_text CONFIG[] = {
    {0, SUCCESS},
    {1,
     "the formats are not supported, the output rows pass the int range, the scaler refuses "
     "the sizes, or the processor's buffers could not be allocated"}};
// Close to the planar frame scaler's table but not interchangeable with it: code 3 here is about
// the width and the int range, code 4 also requires the stride to cover the width, and code 2
// exists only here.
constexpr code_text PACKED_SCALER[] = {
    {0, SUCCESS},
    {1, "the scaler failed after writing began (the output may be partly written)"},
    {2, "the formats are not RGB888 in and RGB planar out"},
    {3, "the input stride is below the width, or its bytes exceed the int range"},
    {4, "the output stride is not a positive multiple of 128 covering the width"},
    {6, "an output plane is not 128-byte aligned"},
    {7, "the scratch buffer is not 128-byte aligned"},
    {9, "the scratch buffer is smaller than the scaler needs, or the scaler refuses the sizes"}};

}  // namespace

const char* scaler_status_text(int result) {
  static constexpr code_text texts[] = {
      {res_OK, SUCCESS},
      {res_BADMEMBUF,
       "work memory could not be obtained, or a plane or its pitch breaks the buffer rules"},
      {res_BADSCALEPARM,
       "the sizes, scales, offsets or options are outside what the scaler accepts"},
      {res_INTERNAL_ERR, "the scaler cannot serve this geometry"},
      {res_LOOP_ERR, "the horizontal program for this ratio could not be built"}};
  // A query answers with a byte count, so a positive result is a success of any size and has to be
  // caught before the table search, which knows only fixed codes.
  if (result > 0) return "success: the bytes of work memory the call needs";
  return lookup(texts, result, "not a scaler result code");
}

const char* plane_status_text(plane_op op, int code) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new operation. A value outside the enum falls through to the text after the switch.
  switch (op) {
    case plane_op::copy: return lookup(COPY, code, UNKNOWN_PLANE);
    case plane_op::flip_horizontally:
    case plane_op::white_balance: return lookup(FOUR_CHECKS, code, UNKNOWN_PLANE);
    case plane_op::flip_vertically:
    case plane_op::transpose:
    case plane_op::rotate: return lookup(ONE_CHECK, code, UNKNOWN_PLANE);
    case plane_op::gamma_correction: return lookup(GAMMA, code, UNKNOWN_PLANE);
    case plane_op::frame_scaler: return lookup(FRAME_SCALER, code, UNKNOWN_PLANE);
    case plane_op::frame_scaler_get_scratch_params:
      return lookup(FRAME_SCALER_QUERY, code, UNKNOWN_PLANE);
    case plane_op::rgb_planar_to_rgb_packed: return lookup(PACK, code, UNKNOWN_PLANE);
    case plane_op::rgb_packed_to_rgb_planar: return lookup(UNPACK, code, UNKNOWN_PLANE);
    case plane_op::yuv420_to_rgb_planar: return lookup(YUV_TO_RGB, code, UNKNOWN_PLANE);
  }
  return "not a plane operation";
}

const char* processor_status_text(processor_call call, int code) {
  // One fallback serves both calls; a value that is not a call at all gets the separate text at
  // the end.
  constexpr const char* unknown = "not a code of the processor";
  switch (call) {
    case processor_call::init: return lookup(PROCESSOR_INIT, code, unknown);
    case processor_call::process: return lookup(PROCESSOR_PROCESS, code, unknown);
  }
  return "not a processor call";
}

const char* tensor_status_text(int code) {
  return lookup(TENSOR, code, "not a tensor status code");
}

// Names the stage only. Paired with the status text for the same stage and code, it tells where a
// frame failed and why.
const char* frame_stage_text(frame_stage_t stage) {
  switch (stage) {
    case frame_stage_t::none: return "no stage failed";
    case frame_stage_t::config: return "configuring the frame";
    case frame_stage_t::scale: return "scaling the planes";
    case frame_stage_t::scale_packed: return "scaling the RGB888 input";
    case frame_stage_t::white_balance: return "white balance";
    case frame_stage_t::gamma: return "gamma correction";
    case frame_stage_t::rotate: return "rotation";
    case frame_stage_t::tensor: return "writing the tensor";
    case frame_stage_t::pack: return "packing RGB888 rows";
    case frame_stage_t::copy: return "copying the frame to the output";
  }
  return "not a frame stage";
}

// Inside the chain every adapter is given planar frames, so a stage's code
// is its plane operation's own.
const char* frame_status_text(frame_stage_t stage, int code) {
  constexpr const char* unknown = "not a code of this stage";
  switch (stage) {
    case frame_stage_t::none:
      // With no stage recorded, the code alone tells the two cases apart: 0 is a finished frame,
      // and any other value means there is no result to explain yet.
      return code == 0 ? SUCCESS : "no result yet: the frame is pending or was not accepted";
    // Configuration and packed scaling have no plane operation of their own, so they are looked up
    // here directly.
    case frame_stage_t::config: return lookup(CONFIG, code, unknown);
    // Delegated stages also take over the other function's fallback: an unlisted code here reads
    // as not being a code of the plane operation, not of the stage.
    case frame_stage_t::scale: return plane_status_text(plane_op::frame_scaler, code);
    case frame_stage_t::scale_packed: return lookup(PACKED_SCALER, code, unknown);
    case frame_stage_t::white_balance: return plane_status_text(plane_op::white_balance, code);
    case frame_stage_t::gamma: return plane_status_text(plane_op::gamma_correction, code);
    case frame_stage_t::rotate: return plane_status_text(plane_op::rotate, code);
    case frame_stage_t::tensor: return tensor_status_text(code);
    case frame_stage_t::pack: return plane_status_text(plane_op::rgb_planar_to_rgb_packed, code);
    case frame_stage_t::copy: return plane_status_text(plane_op::copy, code);
  }
  return "not a frame stage";
}

}  // namespace Lumora
