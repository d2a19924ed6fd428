// The frame operations, their three-plane adapters and the 4:2:0
// operations (conversion to RGB planes, scaling) with fuzzed sizes,
// strides, alignments and parameters. Every buffer covers exactly the
// documented footprint, ends at an inaccessible page and is surrounded by
// canaries. Checked: the result code follows the documented order of the
// argument checks, a refused call writes nothing, and an accepted call writes
// exactly its footprint with the values of a per-sample formula.
// scale_plane_mode is checked against its composition: zebScalerStaged of
// the crop (fill) or of the whole input (stretch, fit, with the pad or the
// nearest window sample around a fit's content).
//
// Input layout (little-endian, from the front): operation (u8), width,
// height (i16 each), in/out stride selectors (u8 each), in/out misalignment
// (u8 each), in place (u8), parameter bytes (u32, u8 rotation), then the
// samples.

#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hscaler/zeb_scaler.h"
#include "post_proc/frame_scaler.h"
#include "post_proc/frame_transforms.h"
#include "post_proc/gamma_correction.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/scale_plane_mode.h"
#include "post_proc/white_balance.h"
#include "post_proc/yuv420_scale.h"
#include "post_proc/yuv420_test_frame.h"
#include "post_proc/yuv420_to_rgb.h"
#include "utils/aligned_heap.h"

using namespace lumora_fuzz;
using namespace Lumora;

namespace {

// The entry point takes the first input byte modulo op_count and dispatches on the result, so a
// byte of 25 selects value 8, op_frame_scaler. Order matters in two ways: op_count must stay last,
// and a value from op_adapter_copy on goes to run_three_plane_op unless the dispatcher names it
// earlier. Inserting a value in the middle changes which operation a stored input exercises.
enum op_kind : uint8_t {
  op_copy,
  op_flip_h,
  op_flip_v,
  op_transpose,
  op_rotate,
  op_white_balance,
  op_gamma,
  op_pack,
  op_frame_scaler,
  op_adapter_copy,
  op_adapter_white_balance,
  op_adapter_gamma,
  op_adapter_rotate,
  op_adapter_scaler,
  op_yuv_to_rgb,
  op_yuv_scale,
  op_scale_plane_mode,
  op_count
};

// The test for x <= 0 comes before the cast, since a negative width turned into size_t would
// become a huge row. rup(1) is 128, rup(129) is 256, and an empty or negative size gives a
// footprint of 0.
size_t rup(long long x) { return x <= 0 ? 0 : round_up(static_cast<size_t>(x), 128); }

// A stride: usually a fitting multiple of 128, sometimes anything.
int stride_from(uint8_t sel, size_t needed) {
  // None of these eight values passes stride_ok: 448, the last, is three and a half vectors. A
  // selector with its top bit set therefore stands for a stride that must be refused; 0x81 picks
  // -128.
  static const int odd[8] = {0, -128, 100, 129, 127, -1, 1, 384 + 64};
  if (sel & 0x80) return odd[sel & 7];
  // The floor of one vector keeps the stride valid when nothing is needed, and sel % 3 adds zero
  // to two spare vectors. With needed = 256 and sel = 5 the stride is 256 + 2 * 128 = 512. The
  // result is a multiple of 128 as long as the caller passes a rounded size.
  return static_cast<int>(std::max<size_t>(needed, 128) + 128 * (sel % 3));
}

// The sign test is needed beside the remainder, because 0 % 128 and -128 % 128 are both 0.
bool stride_ok(int s) { return s > 0 && s % 128 == 0; }

// Fills n bytes from the fuzz input, repeating it.
void fill(uint8_t* p, size_t n, const input_reader& in, uint32_t salt) {
  // The salt gives buffers filled from the same input different samples. When no input is left, m
  // is 0 and the modulo must not be evaluated, so the bytes come from bits 24 to 31 of a
  // multiplicative hash of the index plus the salt.
  const uint8_t* src = in.rest();
  const size_t m = in.rest_size();
  for (size_t i = 0; i < n; ++i)
    p[i] = m ? static_cast<uint8_t>(src[i % m] + salt)
             : static_cast<uint8_t>((i + salt) * 2654435761u >> 24);
}

// One plane region of `rows` rows `stride` apart whose rows hold `row_bytes`
// bytes each: the documented footprint of one buffer argument.
struct plane_region {
  // Callers clamp the stride to at least 1 or have already found it valid, so the size computation
  // and the divisions by the stride stay defined even for a case that will be refused.
  int rows;
  int stride;
  size_t row_bytes;
  size_t bytes() const {
    if (rows <= 0 || row_bytes == 0) return 0;
    // The last row counts its own bytes and not a full stride, so a block of this size ends right
    // behind the last byte the operation may touch. Three rows 256 apart with 130 bytes each take
    // 2 * 256 + 130 = 642 bytes.
    return static_cast<size_t>(rows - 1) * static_cast<size_t>(stride) + row_bytes;
  }
};

// Whether only the region's rows (at their first row_bytes bytes) differ from
// the canary, inside a block that holds nothing but the region.
bool only_region_written(guarded_block& b, const plane_region& reg) {
  // Each offset is split into a row and a column by the stride. With stride 256 and 130 bytes per
  // row, offset 300 is row 1, column 44, and may hold anything; offset 400 is column 144 in the
  // gap and must still be canary. What the inside bytes should be is left to the caller's value
  // comparison.
  if (!b.outside_intact()) return false;
  const uint8_t* p = b.data();
  for (size_t i = 0; i < b.size(); ++i) {
    const size_t row = i / static_cast<size_t>(std::max(reg.stride, 1));
    const size_t col = i % static_cast<size_t>(std::max(reg.stride, 1));
    const bool inside = static_cast<int>(row) < reg.rows && col < reg.row_bytes;
    if (!inside && p[i] != CANARY) return false;
  }
  return true;
}

// The test for a call that must not write, either because it was refused or because the image is
// empty. A block of size 0 passes if its surroundings are intact.
bool all_canary(guarded_block& b) {
  if (!b.outside_intact()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (b.data()[i] != CANARY) return false;
  return true;
}

// An empty vector may hand out a null data pointer, which memcmp must not be given even for a
// length of 0, so that length is answered first.
bool bytes_equal(const uint8_t* a, const uint8_t* b, size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

// Returns the number of the first failing check, so an input stride of 100 together with a
// misaligned output gives 1, not 4. The numbers are this function's own; run_plane_op translates
// them into the codes of each operation.
int first_plane_check(int in_stride, int out_stride, size_t in_mis, size_t out_mis) {
  if (!stride_ok(in_stride)) return 1;
  if (!stride_ok(out_stride)) return 2;
  if (in_mis) return 3;
  if (out_mis) return 4;
  return 0;
}

// Works in int so that the difference may go below 0 before it is clamped. Only the low three bits
// of shift count. For x = 100, sub = 20, gain = 64, shift = 5, add = 10: d = 80, 80 * 64 >> 5 =
// 160, result 170. The product is clamped to 255 before add is applied, and the sum once more.
uint8_t wb_formula(uint8_t x, const white_balance_params_t& p) {
  const int d = std::max(x - p.sub, 0);
  const int m = std::min(255, (d * p.gain) >> (p.shift & 7));
  return static_cast<uint8_t>(std::min(255, m + p.add));
}

// One decoded input, shared by all the runners. w lies in -699 .. 699 and h in -299 .. 299, and a
// misalignment is 0 or an odd number up to 121. The selectors, parm and rot carry no fixed
// meaning: each runner takes its own bits from them.
struct case_args {
  int w;
  int h;
  uint8_t in_sel;
  uint8_t out_sel;
  size_t in_mis;
  size_t out_mis;
  bool in_place;
  uint32_t parm;
  uint8_t rot;
};

// The single-plane operations.
void run_plane_op(op_kind op, const case_args& a, const input_reader& in) {
  // The steps run in a fixed order: derive the shape and the expected code from the arguments
  // alone, allocate exactly the footprint, call, compare the code, then the extent of the writes,
  // and last the values. The expectation never looks at what the call did.
  const int w = a.w;
  const int h = a.h;
  const size_t R = rup(w);
  const size_t Hr = rup(h);
  const bool row_op =
      op == op_flip_h || op == op_flip_v || op == op_white_balance || op == op_gamma;
  // The values -1, 4 and 5 are no rotation. With valid strides and alignments rotate must accept
  // them with code 0 and still write nothing, which rotate_nothing records for the checks after
  // the call.
  const Rotate rot = static_cast<Rotate>(static_cast<int>(a.rot % 7) - 1);  // -1 .. 5
  const bool transposing =
      op == op_transpose || (op == op_rotate && (rot == Rotate::CW_90 || rot == Rotate::CW_270));
  const bool byte_copy = op == op_copy || (op == op_rotate && rot == Rotate::NONE);
  const bool rotate_nothing =
      op == op_rotate && (static_cast<int>(rot) < 0 || static_cast<int>(rot) > 3);

  // Footprints.
  const size_t in_row = byte_copy ? static_cast<size_t>(std::max(w, 0)) : R;
  // A plain copy touches exactly w bytes per row, the other operations whole vectors. Transposing
  // swaps the rounded sizes: 200 x 100 reads 128 rows of 256 bytes and writes 256 rows of 128
  // bytes, padding rows included.
  const size_t out_row = byte_copy ? static_cast<size_t>(std::max(w, 0)) : transposing ? Hr : R;
  const int in_rows = transposing ? static_cast<int>(Hr) : h;
  const int out_rows = transposing ? static_cast<int>(R) : h;
  // copy takes any stride at least the width; everything else, rotate's
  // NONE included, whole-vector strides.
  const bool any_stride = op == op_copy;
  // For copy the input stride is the width plus 0 to 129 bytes, in steps of one byte. With w = 50
  // and a selector of 200 it is 50 + 200 % 130 = 120.
  const int in_stride = any_stride
                            ? static_cast<int>(std::max<size_t>(in_row, 1) + (a.in_sel % 130))
                            : stride_from(a.in_sel, rup(static_cast<long long>(in_row)));
  int out_stride = any_stride ? static_cast<int>(std::max<size_t>(out_row, 1) + (a.out_sel % 130))
                              : stride_from(a.out_sel, rup(static_cast<long long>(out_row)));
  // With w = 50 and out_sel & 3 equal to 2 the output stride becomes 47, and copy must answer 2.
  // The floor of -5 means that for widths of -5 and below the stride is not under the width; the
  // expectation is computed from the final stride, so it follows either way.
  if (any_stride && (a.in_sel & 0x80)) {
    // A stride below the width: refused.
    out_stride = std::max(w - 1 - (a.out_sel & 3), -5);
  }
  // Input and output can share a buffer only if the operation keeps each row's place and size and
  // both strides agree, as the one buffer has one layout. Copy, transpose and rotate are not run
  // in place.
  const bool in_place = a.in_place && row_op && in_stride == out_stride;

  int expect;
  if (any_stride) {
    // Only the strides count for copy; a misaligned source or destination must be accepted.
    expect = w > in_stride ? 1 : w > out_stride ? 2 : 0;
  } else {
    // In place there is one pointer, so the output's misalignment is the input's. The input check
    // comes first and its code is the one expected.
    const int c =
        first_plane_check(in_stride, out_stride, a.in_mis, in_place ? a.in_mis : a.out_mis);
    // The same first failure is reported in three ways: the horizontal flip and white balance
    // return its number, gamma maps 1, 2, 3, 4 to 3, 4, 9, 10, and the vertical flip, transpose
    // and rotate answer 1 for each of them.
    if (op == op_flip_h || op == op_white_balance)
      expect = c;
    else if (op == op_gamma)
      expect = c == 0 ? 0 : c == 1 ? 3 : c == 2 ? 4 : c == 3 ? 9 : 10;
    else
      expect = c ? 1 : 0;
  }
  const bool ok = expect == 0;
  const plane_region in_reg{in_rows, std::max(in_stride, 1), in_row};
  const plane_region out_reg{out_rows, std::max(out_stride, 1), out_row};
  // Refused calls get room for a plane's worth of bytes all the same.
  const size_t in_bytes = ok ? in_reg.bytes() : 4096;
  const size_t out_bytes = ok ? out_reg.bytes() : 4096;
  const size_t out_mis = in_place ? a.in_mis : a.out_mis;
  guarded_block src(in_bytes, a.in_mis);
  fill(src.data(), in_bytes, in, 0);
  // The snapshot is taken before the call because an in-place operation overwrites its input. It
  // serves as the reference for the values, and otherwise shows that the source was left alone.
  std::vector<uint8_t> original(src.data(), src.data() + in_bytes);
  guarded_block dst_block(in_place ? 0 : out_bytes, out_mis);
  uint8_t* dst = in_place ? src.data() : dst_block.data();

  white_balance_params_t wb{};
  // The four parameter bytes are laid over the struct as they are, so white_balance_params_t must
  // not grow beyond the size of parm, or the copy would read past it.
  std::memcpy(&wb, &a.parm, sizeof wb);
  gamma_correction_params_t lut;
  // The multiplier is forced odd, which makes the table a permutation of the 256 byte values: two
  // different samples never map to the same output, so a wrong lookup shows. For parm = 0x205
  // entry 3 is (3 * 0x205 + 2) mod 256 = 17.
  for (int i = 0; i < 256; ++i) lut.lut[i] = static_cast<uint8_t>(i * (a.parm | 1) + (a.parm >> 8));

  // A value no rotation produces here, so that a refused rotate can be seen to leave the offset
  // alone.
  int out_offset = -12345;
  int r = -1;
  switch (op) {
    case op_copy: r = copy(w, h, in_stride, out_stride, src.data(), dst); break;
    case op_flip_h: r = flip_horizontally(w, h, in_stride, out_stride, src.data(), dst); break;
    case op_flip_v: r = flip_vertically(w, h, in_stride, out_stride, src.data(), dst); break;
    case op_transpose: r = transpose(w, h, in_stride, out_stride, src.data(), dst); break;
    case op_rotate:
      r = rotate(w, h, in_stride, out_stride, out_offset, rot, src.data(), dst);
      break;
    case op_white_balance:
      r = white_balance(w, h, in_stride, out_stride, wb, src.data(), dst);
      break;
    case op_gamma: r = gamma_correction(w, h, in_stride, out_stride, lut, src.data(), dst); break;
    default: return;
  }
  FUZZ_CHECK_EQ(r, expect);
  FUZZ_CHECK(src.outside_intact());
  if (!in_place) FUZZ_CHECK(bytes_equal(src.data(), original.data(), in_bytes));
  // A refused call has no defined output: both the offset and the destination must be as they
  // were. In place the destination is the source, so it is compared with the snapshot instead of
  // the canary.
  if (!ok) {
    if (op == op_rotate) FUZZ_CHECK(out_offset == -12345);
    if (in_place)
      FUZZ_CHECK(bytes_equal(src.data(), original.data(), in_bytes));
    else
      FUZZ_CHECK(all_canary(dst_block));
    return;
  }
  // The mirrored padding comes first in a row of the quarter and half turns. For a 90 degree turn
  // with h = 100 and an output stride of 128, the first 28 bytes of a row stem from padding and
  // the offset is 28. The remaining rotations, the invalid ones included, must set it to 0.
  if (op == op_rotate && w > 0 && h > 0) {
    const int want = rot == Rotate::CW_90    ? out_stride - h
                     : rot == Rotate::CW_180 ? out_stride - w
                                             : 0;
    FUZZ_CHECK(out_offset == want);
  }
  if (!in_place) {
    // Empty images and invalid rotations are accepted yet write nothing, so they must leave before
    // the value loop, whose formulas suppose a written plane.
    if (rotate_nothing || w <= 0 || h <= 0) {
      FUZZ_CHECK(all_canary(dst_block));
      return;
    }
    FUZZ_CHECK(only_region_written(dst_block, out_reg));
  } else if (w <= 0 || h <= 0) {
    FUZZ_CHECK(bytes_equal(src.data(), original.data(), in_bytes));
    return;
  }
  // Values, against a per-sample formula over the written footprint.
  auto in_at = [&](size_t y, size_t x) { return original[y * in_stride + x]; };
  for (int y = 0; y < out_rows; ++y) {
    // The padding up to the rounded row is compared too. The horizontal flip mirrors the whole
    // rounded row: with w = 100, output byte 0 comes from input byte 127 and the image itself
    // starts at column 28.
    for (size_t x = 0; x < out_row; ++x) {
      uint8_t want = 0;
      switch (op) {
        case op_copy: want = in_at(y, x); break;
        case op_flip_h: want = in_at(y, R - 1 - x); break;
        case op_flip_v: want = in_at(h - 1 - y, x); break;
        case op_transpose: want = in_at(x, y); break;
        case op_white_balance: want = wb_formula(in_at(y, x), wb); break;
        case op_gamma: want = lut.lut[in_at(y, x)]; break;
        default:
          switch (rot) {
            case Rotate::NONE: want = in_at(y, x); break;
            // The quarter turns mirror the transposed rows of the image;
            // the padding rows below them stay transposed.
            case Rotate::CW_90: want = y < w ? in_at(Hr - 1 - x, y) : in_at(x, y); break;
            // The half turn mirrors rows within the h real rows but bytes within the rounded row
            // R, so the padding moves to the left while no padding rows appear.
            case Rotate::CW_180: want = in_at(h - 1 - y, R - 1 - x); break;
            default: want = y < w ? in_at(x, w - 1 - y) : in_at(x, y);
          }
      }
      FUZZ_CHECK(dst[static_cast<size_t>(y) * out_stride + x] == want);
    }
  }
}

// frame_scaler's own checks, in their order, and the scaling itself.
void run_frame_scaler(const case_args& a, const input_reader& in) {
  // Folds the sizes into 4 .. 403 by 4 .. 203, so the input is never the reason for an empty
  // image. Bit 15 of parm sets the output width to 3, one below the smallest width the other cases
  // use.
  const int in_w = 4 + (a.w < 0 ? -a.w : a.w) % 400;
  const int in_h = 4 + (a.h < 0 ? -a.h : a.h) % 200;
  const int out_w = (a.parm & 0x8000) ? 3 : 4 + (a.parm & 0x1FF);
  const int out_h = 4 + ((a.parm >> 16) & 0xFF);
  const int in_stride = stride_from(a.in_sel, rup(in_w));
  const int out_stride = stride_from(a.out_sel, rup(out_w));
  // Null planes and no work memory make this a size query. A positive answer is the number of
  // scratch bytes, a negative one means the sizes are refused, which frame_scaler must report as
  // 9.
  const int need = zebScalerDirect(in_w, in_h, nullptr, 0, out_w, out_h, nullptr, 0, nullptr,
                                   opts_COMPLIANT, nullptr, 0);
  const uint8_t sc_sel = a.rot;
  // The low two bits of the selector choose the pointer: 0 null, 1 misaligned by 1 to 64 bytes, 2
  // and 3 aligned.
  const bool null_scratch = (sc_sel & 3) == 0;
  const size_t sc_mis = (sc_sel & 3) == 1 ? 1 + (sc_sel >> 2) : 0;
  size_t sc_size = need > 0 ? static_cast<size_t>(need) : 2048;
  // Bit 7 makes the buffer 1 to 8 bytes too short. For a selector of 0xB2 the pointer is aligned
  // and 1 + (0xB & 3 bits) = 4 bytes are missing, so the expected code is 9.
  if (sc_sel & 0x80) sc_size -= 1 + (sc_sel >> 4 & 7);
  // A null scratch may still come with a stated size. With bit 6 set that size is passed on, and
  // the call is accepted if it suffices; otherwise 0 is passed, which is too little for any
  // positive need.
  if (null_scratch) sc_size = (sc_sel & 0x40) ? sc_size : 0;
  const bool scratch_aligned = null_scratch || sc_mis == 0;
  // The scratch size is judged last, so a short buffer shows only when strides and alignments are
  // all good. The sign of need is tested before the cast, which would turn a negative code into a
  // large size.
  int expect = !stride_ok(in_stride)                                 ? 3
               : !stride_ok(out_stride)                              ? 4
               : a.in_mis                                            ? 5
               : a.out_mis                                           ? 6
               : !scratch_aligned                                    ? 7
               : (need < 0 || static_cast<uint32_t>(need) > sc_size) ? 9
                                                                     : 0;
  const bool ok = expect == 0;
  const plane_region in_reg{in_h, std::max(in_stride, 1), rup(in_w)};
  // The input may be read up to the rounded row, but the output row ends at out_w exactly. Vectors
  // stored past the width would hit canaries, or the guard page in the last row.
  const plane_region out_reg{out_h, std::max(out_stride, 1), static_cast<size_t>(out_w)};
  guarded_block src(ok ? in_reg.bytes() : 4096, a.in_mis);
  fill(src.data(), src.size(), in, 11);
  guarded_block dst(ok ? out_reg.bytes() : 4096, a.out_mis);
  guarded_block scratch(null_scratch ? 0 : sc_size, sc_mis);
  const size_t heap_before = aligned_heap_allocation_count();
  const int r = frame_scaler(in_w, in_h, out_w, out_h, in_stride, out_stride, src.data(),
                             dst.data(), null_scratch ? nullptr : scratch.data(), sc_size);
  FUZZ_CHECK_EQ(r, expect);
  FUZZ_CHECK(src.outside_intact() && scratch.outside_intact());
  if (!ok) {
    FUZZ_CHECK(all_canary(dst));
    return;
  }
  // Given scratch memory of its own the scaler must not allocate. With a null scratch the count is
  // not checked.
  if (!null_scratch) FUZZ_CHECK(aligned_heap_allocation_count() == heap_before);
  FUZZ_CHECK(only_region_written(dst, out_reg));
}

// scale_plane_mode (sizes 4 + width % 600 by 4 + height % 250): the query
// against the real call, the planes' checks, the
// exact work memory off the heap, footprints, and the bytes of the mode's
// composition built from zebScalerStaged calls.
void run_scale_plane_mode(const case_args& a, const input_reader& in) {
  const int in_w = 4 + (a.w < 0 ? -a.w : a.w) % 600;
  const int in_h = 4 + (a.h < 0 ? -a.h : a.h) % 250;
  const int out_w = (a.parm & 0x8000) ? 3 : 4 + (a.parm & 0x1FF);
  const int out_h = 4 + ((a.parm >> 16) & 0xFF);
  // Two bits folded to three modes, a 3 wrapping round to 0. Mode, pad and output height come from
  // separate bits of parm, so they vary independently.
  const auto mode = static_cast<scale_mode>((a.parm >> 24 & 3) % 3);
  const auto pad = static_cast<pad_mode>((a.parm >> 26 & 3) % 3);
  static const int option_sets[8] = {opts_COMPLIANT,
                                     opts_EXTEND,
                                     opts_PAD_80 | opts_VFLIP,
                                     opts_CUBIC | opts_EXTEND,
                                     0,
                                     opts_XINTERLEAVE2,
                                     opts_CUBIC | opts_COMPLIANT,
                                     opts_NOLOOP | opts_PAD_80};
  const int options = option_sets[a.rot & 7];
  const int in_stride = stride_from(a.in_sel, rup(in_w));
  const int out_stride = stride_from(a.out_sel, rup(out_w));

  // The counter is read on both sides of the query, because asking for the size must not itself
  // allocate.
  const size_t heap_query = aligned_heap_allocation_count();
  const int need = scale_plane_mode(in_w, in_h, nullptr, 0, out_w, out_h, nullptr, 0, mode, pad,
                                    options, nullptr, 0);
  FUZZ_CHECK(aligned_heap_allocation_count() == heap_query);
  // Besides the multiple of 128, each stride must reach the width of its plane.
  const bool planes_ok = stride_ok(in_stride) && stride_ok(out_stride) && in_stride >= in_w &&
                         out_stride >= out_w && !a.in_mis && !a.out_mis;
  // A negative answer to the query outranks the state of the planes: the real call must return
  // that same code even if a stride or an alignment is bad too.
  const int expect = need < 0 ? need : planes_ok ? res_OK : res_BADMEMBUF;
  const bool ok = expect == res_OK;
  const plane_region in_reg{in_h, std::max(in_stride, 1), rup(in_w)};
  const plane_region out_reg{out_h, std::max(out_stride, 1), static_cast<size_t>(out_w)};
  guarded_block src(ok ? in_reg.bytes() : 4096, a.in_mis);
  fill(src.data(), src.size(), in, 5);
  guarded_block dst(ok ? out_reg.bytes() : 4096, a.out_mis);
  // Exactly the number of bytes the query named, with the guard page behind it: a query that
  // answers too little shows up as a fault or a damaged canary.
  guarded_block work(need > 0 ? static_cast<size_t>(need) : 2048);
  const size_t heap_before = aligned_heap_allocation_count();
  // The strides go in as unsigned int. A fuzzed -128 arrives as 4294967168, which is still a
  // multiple of 128, and the call has to refuse it nevertheless.
  const int r =
      scale_plane_mode(in_w, in_h, src.data(), static_cast<unsigned int>(in_stride), out_w, out_h,
                       dst.data(), static_cast<unsigned int>(out_stride), mode, pad, options,
                       work.data(), static_cast<unsigned int>(work.size()));
  FUZZ_CHECK_EQ(r, expect);
  FUZZ_CHECK(src.outside_intact() && work.outside_intact());
  if (!ok) {
    FUZZ_CHECK(all_canary(dst));
    return;
  }
  FUZZ_CHECK(aligned_heap_allocation_count() == heap_before);
  FUZZ_CHECK(only_region_written(dst, out_reg));

  // What the window refers to depends on the mode: for fill it is the crop taken from the input,
  // for fit the area of the output that holds the content. Stretch uses the full size on both
  // sides.
  scale_window win{};
  FUZZ_CHECK_EQ(scale_mode_window(in_w, in_h, out_w, out_h, mode, win), res_OK);
  const bool fill_mode = mode == scale_mode::fill;
  const bool fit_mode = mode == scale_mode::fit;
  const int from_w = fill_mode ? win.width : in_w;
  const int from_h = fill_mode ? win.height : in_h;
  const int to_w = fit_mode ? win.width : out_w;
  const int to_h = fit_mode ? win.height : out_h;
  // The reference works on a fresh aligned copy, as a crop may start at any column. Bytes right of
  // the copied width are zero here but fuzz samples in src, so the comparison also shows that the
  // padding does not influence the result.
  const size_t from_pitch = rup(from_w);
  std::vector<uint8_t> from_store(from_pitch * from_h + 128);
  auto* from =
      reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<uintptr_t>(from_store.data()), 128));
  for (int y = 0; y < from_h; ++y)
    std::memcpy(from + y * from_pitch,
                src.data() + static_cast<size_t>(y + (fill_mode ? win.y : 0)) * in_stride +
                    (fill_mode ? win.x : 0),
                static_cast<size_t>(from_w));
  const size_t to_pitch = rup(to_w);
  std::vector<uint8_t> to_store(to_pitch * to_h + 128);
  auto* to =
      reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<uintptr_t>(to_store.data()), 128));
  // The reference call gets no work memory and may use the heap. It therefore has to come after
  // the allocation count of the tested call has been compared.
  FUZZ_CHECK_EQ(
      zebScalerStaged(from_w, from_h, from, static_cast<unsigned int>(from_pitch), to_w, to_h, to,
                      static_cast<unsigned int>(to_pitch), nullptr, options, nullptr, 0),
      res_OK);
  const uint8_t pad_value = pad == pad_mode::gray ? 0x80 : 0;
  for (int y = 0; y < out_h; ++y)
    for (int x = 0; x < out_w; ++x) {
      // A position is inside if clamping left it unchanged. For win.x = 10 and width 100, x = 109
      // maps to 99 and is inside, while x = 110 also maps to 99 but lies outside: extend repeats
      // sample 99 there, the other modes show the pad value.
      const int cx = fit_mode ? std::clamp(x - win.x, 0, win.width - 1) : x;
      const int cy = fit_mode ? std::clamp(y - win.y, 0, win.height - 1) : y;
      const bool inside = !fit_mode || (cx == x - win.x && cy == y - win.y);
      const uint8_t want = inside || pad == pad_mode::extend
                               ? to[static_cast<size_t>(cy) * to_pitch + cx]
                               : pad_value;
      FUZZ_CHECK(dst.data()[static_cast<size_t>(y) * out_stride + x] == want);
    }
}

// RGB888 packing and the three-plane adapters work on frames of three planes.
void run_three_plane_op(op_kind op, const case_args& a, const input_reader& in) {
  // Two independent parts: packing is handled first and returns, and everything after it belongs
  // to the adapters.
  const int w = a.w;
  const int h = a.h;
  const size_t R = rup(w);
  if (op == op_pack) {
    const int in_stride = stride_from(a.in_sel, R);
    int out_stride = stride_from(a.out_sel, 3 * R);
    // Bit 6 makes the output stride one or two vectors shorter than three rounded rows. It stays a
    // multiple of 128, so for a positive width only the length check can refuse it.
    if (a.out_sel & 0x40) out_stride = static_cast<int>(3 * R) - 128 * (1 + (a.out_sel & 1));
    const long long row_bytes = w > 0 ? 3LL * static_cast<long long>(R) : 3LL * w;
    int expect = 0;
    const bool planes_mis = a.in_mis != 0;
    // The row length is compared before the stride's multiple, then the output before the input
    // for strides and alignments alike. A width of 100 needs 3 * 128 = 384 bytes, as whole vectors
    // are packed.
    if (row_bytes > out_stride)
      expect = 5;
    else if (!stride_ok(out_stride))
      expect = 4;
    else if (!stride_ok(in_stride))
      expect = 3;
    else if (a.out_mis)
      expect = 2;
    else if (planes_mis)
      expect = 1;
    const bool ok = expect == 0;
    const plane_region plane{h, std::max(in_stride, 1), R};
    // Rounding the distance between planes gives all three the alignment of the first one; the
    // minimum of 1 keeps it positive for an empty image.
    const size_t plane_bytes = round_up(std::max<size_t>(plane.bytes(), 1), 128);
    // The first two planes take the full distance, the last one just its footprint. For a refused
    // call the plane pointers may point past the 4096 bytes, so the refusal has to come before any
    // sample is read.
    const size_t in_bytes = ok ? 2 * plane_bytes + plane.bytes() : 4096;
    const plane_region out_reg{h, std::max(out_stride, 1), 3 * R};
    const size_t out_bytes = ok ? out_reg.bytes() : 4096;
    guarded_block src(in_bytes, a.in_mis);
    fill(src.data(), in_bytes, in, 7);
    guarded_block dst(out_bytes, a.out_mis);
    // Plane k at k * plane_bytes: the last plane ends at the guard page.
    frame_params_t fp{{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                      static_cast<uint32_t>(plane_bytes),
                      1,
                      LUMORA_FORMAT_RGB8_PLANAR};
    RgbPlanarPtrs ptrs(src.data(), fp);
    const int r = rgb_planar_to_rgb_packed(w, h, in_stride, out_stride, ptrs, dst.data());
    FUZZ_CHECK_EQ(r, expect);
    FUZZ_CHECK(src.outside_intact());
    if (!ok || w <= 0 || h <= 0) {
      FUZZ_CHECK(all_canary(dst));
      return;
    }
    FUZZ_CHECK(only_region_written(dst, out_reg));
    // All R pixels of a row are compared, the padding ones too, since the packed row is written in
    // whole vectors.
    for (int y = 0; y < h; ++y)
      for (size_t q = 0; q < R; ++q)
        for (int c = 0; c < 3; ++c)
          FUZZ_CHECK(dst.data()[static_cast<size_t>(y) * out_stride + 3 * q + c] ==
                     ptrs[c][static_cast<size_t>(y) * in_stride + q]);
    return;
  }

  // Adapters: the same operation on three planes of one frame. Formats come
  // from the parameter bytes; planes follow each other num_scanlines rows
  // apart. The plane results are compared with single-plane calls on copies.
  const lumora_format_t in_fmt = static_cast<lumora_format_t>((a.parm & 0x10) ? (a.parm & 7) : 4);
  // Without bit 5 of parm the output format is the fixed value 4, as is the input format without
  // bit 4, so most of the fuzzing gets past the format check. When both formats are wrong the
  // input's code, 1, is expected.
  const lumora_format_t out_fmt =
      static_cast<lumora_format_t>((a.parm & 0x20) ? ((a.parm >> 8) & 7) : 4);
  const int expect_fmt = in_fmt != LUMORA_FORMAT_RGB8_PLANAR    ? 1
                         : out_fmt != LUMORA_FORMAT_RGB8_PLANAR ? 2
                                                                : 0;
  const Rotate rot = static_cast<Rotate>(a.rot % 4);
  const bool transposing =
      op == op_adapter_rotate && (rot == Rotate::CW_90 || rot == Rotate::CW_270);
  const bool byte_copy = op == op_adapter_copy || (op == op_adapter_rotate && rot == Rotate::NONE);
  int out_w = w;
  int out_h = h;
  if (op == op_adapter_scaler) {
    out_w = 4 + (a.parm >> 16) % 300;
    out_h = 4 + (a.parm >> 24) % 200;
    // Keeps the scaler within sizes that are quick to run and not below 4, since each case scales
    // three planes twice.
    if (w < 4 || h < 4 || w > 600 || h > 400) return;
  }
  const size_t in_row = byte_copy ? static_cast<size_t>(std::max(w, 0)) : R;
  const int in_rows = transposing ? static_cast<int>(rup(h)) : h;
  const size_t out_row = op == op_adapter_scaler ? rup(out_w)
                         : byte_copy             ? static_cast<size_t>(std::max(w, 0))
                         : transposing           ? rup(h)
                                                 : R;
  const int out_rows = op == op_adapter_scaler ? out_h : transposing ? static_cast<int>(R) : h;
  if (w <= 0 || h <= 0) return;  // the single-plane cases cover these
  // Strides are valid on purpose, with zero or one spare vector. What is under test here is the
  // format check and the way the adapter walks the planes.
  const int in_stride = static_cast<int>(rup(std::max<size_t>(in_row, 1)) + 128 * (a.in_sel % 2));
  const int out_stride =
      static_cast<int>(rup(std::max<size_t>(out_row, 1)) + 128 * (a.out_sel % 2));
  // Zero to two extra scanlines separate the planes, so an adapter that used the image height as
  // the plane distance would read and write in the wrong place.
  const uint32_t in_scan = static_cast<uint32_t>(in_rows + (a.in_sel >> 4) % 3);
  const uint32_t out_scan = static_cast<uint32_t>(out_rows + (a.out_sel >> 4) % 3);
  const frame_params_t in_p{{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                            static_cast<uint32_t>(in_stride),
                            in_scan,
                            in_fmt};
  const frame_params_t out_p{{static_cast<uint32_t>(out_w), static_cast<uint32_t>(out_h)},
                             static_cast<uint32_t>(out_stride),
                             out_scan,
                             out_fmt};
  const size_t in_plane = static_cast<size_t>(in_scan) * in_stride;
  const size_t out_plane = static_cast<size_t>(out_scan) * out_stride;
  // The third plane ends with its footprint, without the extra scanlines, so the guard page sits
  // right behind the last byte that belongs to the frame.
  const size_t in_bytes = 2 * in_plane + plane_region{in_rows, in_stride, in_row}.bytes();
  const size_t out_bytes = 2 * out_plane + plane_region{out_rows, out_stride, out_row}.bytes();
  (void)out_plane;
  guarded_block src(in_bytes);
  fill(src.data(), in_bytes, in, 3);
  std::vector<uint8_t> original(src.data(), src.data() + in_bytes);
  guarded_block dst(out_bytes);
  RgbPlanarPtrs in_ptrs(src.data(), in_p);
  RgbPlanarPtrs out_ptrs(dst.data(), out_p);

  white_balance_params_t wb[3];
  gamma_correction_params_t lut[3];
  for (int k = 0; k < 3; ++k) {
    // Each plane gets its own shifts of parm, and the tables their own odd factors 1, 3 and 5, so
    // that parameters applied to the wrong plane tend to show.
    wb[k] = {static_cast<uint8_t>(a.parm >> 8 * k), static_cast<uint8_t>(a.parm >> 4 * k),
             static_cast<uint8_t>(a.parm >> 3 * k), static_cast<uint8_t>(k + a.rot)};
    for (int i = 0; i < 256; ++i)
      lut[k].lut[i] = static_cast<uint8_t>(i * (2 * k + 1) + (a.parm >> k));
  }
  size_t scratch_size = 0, scratch_align = 0;
  std::vector<uint8_t> scratch_storage;
  uint8_t* scratch = nullptr;
  if (op == op_adapter_scaler) {
    // On failure both outputs must be 0. The adapter is then called without scratch and must
    // answer 9, unless a wrong format is found first.
    if (frame_scaler_get_scratch_params(w, h, out_w, out_h, in_stride, out_stride, scratch_size,
                                        scratch_align) != 0) {
      // Beyond the scaler's ratios: the first plane is refused, nothing is written.
      FUZZ_CHECK(scratch_size == 0 && scratch_align == 0);
      const int r = frame_scaler_rgb_planar(in_p, out_p, in_ptrs, out_ptrs, nullptr, 0);
      FUZZ_CHECK(r == (expect_fmt ? expect_fmt : 9));
      FUZZ_CHECK(all_canary(dst));
      return;
    }
    FUZZ_CHECK(scratch_align == 128 && scratch_size % 128 == 0);
    // Over-allocates by one vector and rounds the pointer up, since the vector's own storage need
    // not be aligned to 128.
    scratch_storage.assign(scratch_size + 128, 0);
    scratch = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(scratch_storage.data()) + 127) & ~uintptr_t{127});
  }

  int out_offset = -1;
  int r = -1;
  const size_t heap_before = aligned_heap_allocation_count();
  switch (op) {
    case op_adapter_copy: r = copy_rgb_planar(in_p, out_p, in_ptrs, out_ptrs); break;
    case op_adapter_white_balance:
      r = white_balance_rgb_planar(in_p, out_p, wb, in_ptrs, out_ptrs);
      break;
    case op_adapter_gamma:
      r = gamma_correction_rgb_planar(in_p, out_p, lut, in_ptrs, out_ptrs);
      break;
    case op_adapter_rotate:
      r = rotate_rgb_planar(in_p, out_p, out_offset, rot, in_ptrs, out_ptrs);
      break;
    default:
      r = frame_scaler_rgb_planar(in_p, out_p, in_ptrs, out_ptrs, scratch, scratch_size);
      FUZZ_CHECK(aligned_heap_allocation_count() == heap_before);
  }
  FUZZ_CHECK(r == expect_fmt);
  FUZZ_CHECK(bytes_equal(src.data(), original.data(), in_bytes));
  FUZZ_CHECK(dst.outside_intact());
  if (expect_fmt) {
    FUZZ_CHECK(all_canary(dst));
    return;
  }
  // The same three planes one at a time, each from a fresh copy of its input.
  const size_t in_fp = plane_region{in_rows, in_stride, in_row}.bytes();
  const size_t out_fp = plane_region{out_rows, out_stride, out_row}.bytes();
  for (int k = 0; k < 3; ++k) {
    // Fresh blocks of exactly one plane's footprint. In the frame, a read past plane 0 lands in
    // plane 1 unnoticed; here it meets the guard page.
    guarded_block ib(in_fp), ob(out_fp);
    uint8_t* ip = ib.data();
    uint8_t* op_ = ob.data();
    std::memcpy(ip, original.data() + k * in_plane, in_fp);
    int single_offset = -1;
    int single = -1;
    switch (op) {
      case op_adapter_copy: single = copy(w, h, in_stride, out_stride, ip, op_); break;
      case op_adapter_white_balance:
        single = white_balance(w, h, in_stride, out_stride, wb[k], ip, op_);
        break;
      case op_adapter_gamma:
        single = gamma_correction(w, h, in_stride, out_stride, lut[k], ip, op_);
        break;
      case op_adapter_rotate:
        single = rotate(w, h, in_stride, out_stride, single_offset, rot, ip, op_);
        break;
      default:
        single =
            frame_scaler(w, h, out_w, out_h, in_stride, out_stride, ip, op_, scratch, scratch_size);
    }
    FUZZ_CHECK(single == 0);
    // The adapter reports one offset for three planes, so each single rotation has to yield the
    // same one.
    if (op == op_adapter_rotate) FUZZ_CHECK(single_offset == out_offset);
    for (int y = 0; y < out_rows; ++y) {
      // The scaler's rows are compared up to the real output width, while out_row is the rounded
      // one; the other operations define every byte of out_row.
      const size_t n = op == op_adapter_scaler ? static_cast<size_t>(out_w) : out_row;
      FUZZ_CHECK(bytes_equal(out_ptrs[k] + static_cast<size_t>(y) * out_stride,
                             op_ + static_cast<size_t>(y) * out_stride, n));
    }
  }
}

// ---- 4:2:0 frames ----

// The planes of one fuzzed 4:2:0 frame, each in its own guarded block that
// holds exactly the plane's footprint: `rows` rows `stride` apart, each
// `round` ? its row bytes rounded up to 128 : its row bytes. One plane,
// picked by the selector, may get an odd stride or a misaligned start.
struct yuv_planes {
  yuv420_frame_t frame{};
  plane_region regions[3] = {};
  std::vector<std::unique_ptr<guarded_block>> blocks;
  bool valid = true;  // what yuv420_planes_valid should say

  yuv_planes(yuv420_layout_t layout, int w, int h, uint8_t sel, size_t mis, bool round,
             bool fill_canary, const input_reader& in, uint32_t salt) {
    frame.res = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    frame.layout = layout;
    const int n = layout == LUMORA_YUV420_I420 ? 3 : 2;
    // Bits 5 to 7 of the selector pick the plane. Its neighbours get sel & 0x1F, which lacks the
    // top bit and so yields a fitting stride. For sel = 0x80, 4 % 3 = 1 and plane 1 gets stride 0.
    // An NV12 frame has no plane 2, so a pick of 2 spoils nothing.
    const int odd_plane = (sel >> 5) % 3;
    // Odd sizes round up: a width of 7 has 4 chroma columns, which makes 8 bytes per interleaved
    // NV12 row or 4 bytes in each I420 plane.
    const size_t cw = (static_cast<size_t>(std::max(w, 0)) + 1) / 2;
    for (int k = 0; k < n; ++k) {
      const size_t row = k == 0                         ? static_cast<size_t>(std::max(w, 0))
                         : layout == LUMORA_YUV420_NV12 ? 2 * cw
                                                        : cw;
      const int rows = k == 0 ? std::max(h, 0) : (std::max(h, 0) + 1) / 2;
      const int stride = stride_from(k == odd_plane ? sel : static_cast<uint8_t>(sel & 0x1F),
                                     rup(static_cast<long long>(row)));
      const size_t m = k == odd_plane ? mis : 0;
      if (!stride_ok(stride) || static_cast<size_t>(stride) < row || m) valid = false;
      regions[k] = {rows, std::max(stride, 1), round ? rup(static_cast<long long>(row)) : row};
      // A plane without samples still gets 128 bytes, so its pointer is a real one and the refusal
      // is due to the sizes, not to the pointer.
      blocks.push_back(
          std::make_unique<guarded_block>(regions[k].bytes() ? regions[k].bytes() : 128, m));
      // An output frame is left as the block came, in canary bytes, so that later checks can tell
      // which bytes were written.
      if (!fill_canary) fill(blocks[k]->data(), blocks[k]->size(), in, salt + 17 * k);
      frame.planes[k] = blocks[k]->data();
      frame.strides[k] = static_cast<uint32_t>(stride);
    }
  }
};

// yuv420_to_rgb_planar: the codes in the order of the checks, nothing
// written on refusal, otherwise every byte of the three output planes'
// footprint by the formula and nothing else.
void run_yuv_to_rgb(const case_args& a, const input_reader& in) {
  const int w = a.w;
  const int h = a.h;
  const uint8_t lsel = a.rot & 7;
  // Selector values 0 to 2 give layout 0, 3 to 5 give layout 1, and 6 and 7 give the unknown
  // layouts 2 and 102.
  const auto layout = static_cast<yuv420_layout_t>(lsel < 3   ? 0
                                                   : lsel < 6 ? 1
                                                              : 2 + 100 * (lsel & 1));
  // Matrix and range are usually 0 or 1, from a single bit. When their three bits are all set they
  // become 2 or 202, one value just past the valid ones and one far off.
  const int m = (a.parm & 7) == 7 ? 2 + ((a.parm >> 3) & 1) * 200 : a.parm & 1;
  const int r = ((a.parm >> 4) & 7) == 7 ? 2 + ((a.parm >> 7) & 1) * 200 : (a.parm >> 4) & 1;
  const bool known_layout = layout == LUMORA_YUV420_NV12 || layout == LUMORA_YUV420_I420;
  // The planes are built as NV12 when the layout is unknown, because the constructor has to know
  // how many to make; the unknown value is put into the frame afterwards.
  yuv_planes planes(known_layout ? layout : LUMORA_YUV420_NV12, w, h, a.in_sel, a.in_mis, true,
                    false, in, 5);
  planes.frame.layout = layout;
  const size_t R = rup(w);
  const int out_stride = stride_from(a.out_sel, R);
  const uint32_t lines = static_cast<uint32_t>(rup(h));
  // Bit 6 leaves too few scanlines. For h = 200, lines is 256 and scan becomes 128, or 192, which
  // is not a multiple of 128 either. For h up to 128 it can reach 0, which is why scan > 0 is part
  // of the expectation.
  const uint32_t scan = (a.out_sel & 0x40) ? lines - 128 + 64 * ((a.out_sel >> 4) & 1)
                                           : lines + 128 * ((a.out_sel >> 4) & 1);
  frame_params_t out_p{{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                       static_cast<uint32_t>(out_stride),
                       scan,
                       LUMORA_FORMAT_RGB8_PLANAR};
  // Values 1 to 3 make the output description disagree with the frame in format, width or height,
  // which must give 6. The other five values leave it intact.
  const int spoil = (a.parm >> 8) & 7;
  if (spoil == 1) out_p.format = LUMORA_FORMAT_RGB888;
  if (spoil == 2) out_p.res.width -= 1;
  if (spoil == 3) out_p.res.height += 1;
  const bool size_ok = w >= 4 && h >= 4;
  const bool out_dims_ok = stride_ok(out_stride) &&
                           static_cast<uint32_t>(out_stride) >= out_p.res.width && scan > 0 &&
                           scan % 128 == 0 && scan >= static_cast<uint32_t>(h);
  const int expect = !known_layout                ? 1
                     : m > 1                      ? 2
                     : r > 1                      ? 3
                     : !size_ok                   ? 4
                     : !planes.valid              ? 5
                     : (spoil >= 1 && spoil <= 3) ? 6
                     : !out_dims_ok               ? 7
                     : a.out_mis                  ? 8
                                                  : 0;
  const bool ok = expect == 0;
  const size_t plane_bytes = ok ? static_cast<size_t>(scan) * out_stride : 0;
  // The last plane ends after its h image rows and not after scan rows, so writing into its
  // padding scanlines would run into the guard page.
  const size_t out_bytes = ok ? 2 * plane_bytes + plane_region{h, out_stride, R}.bytes() : 4096;
  guarded_block dst(out_bytes, a.out_mis);
  const int got = yuv420_to_rgb_planar(planes.frame, out_p, dst.data(),
                                       static_cast<yuv_matrix_t>(m), static_cast<yuv_range_t>(r));
  FUZZ_CHECK_EQ(got, expect);
  for (const auto& b : planes.blocks) FUZZ_CHECK(b->outside_intact());
  if (!ok) {
    FUZZ_CHECK(all_canary(dst));
    return;
  }
  FUZZ_CHECK(dst.outside_intact());
  const yuv420_frame_t& f = planes.frame;
  // x runs up to the rounded row, beyond the image width. The chroma reads stay in their planes
  // because the input rows were allocated rounded to 128: for w = 130, cx reaches 127 and an I420
  // chroma row holds 128 bytes.
  const auto chroma = [&](int c, size_t x, size_t y) {
    const size_t cx = x >> 1, cy = y >> 1;
    return layout == LUMORA_YUV420_NV12 ? f.planes[1][cy * f.strides[1] + 2 * cx + c]
                                        : f.planes[1 + c][cy * f.strides[1 + c] + cx];
  };
  // Every byte of the buffer is accounted for: the formula inside the h rows of R bytes, the
  // canary in the stride gaps and in the scanlines below the image.
  for (size_t i = 0; i < out_bytes; ++i) {
    const size_t k = i / plane_bytes, at = i % plane_bytes;
    const size_t y = at / out_stride, x = at % out_stride;
    const int want =
        y < static_cast<size_t>(h) && x < R
            ? lumora_test::reference_rgb(static_cast<yuv_matrix_t>(m), static_cast<yuv_range_t>(r),
                                         static_cast<int>(k), f.planes[0][y * f.strides[0] + x],
                                         chroma(0, x, y), chroma(1, x, y))
            : CANARY;
    FUZZ_CHECK(dst.data()[i] == want);
  }
}

// yuv420_scale: the result against the documented order (layouts, sizes,
// each plane's own scaler query, then the planes), nothing written on
// refusal, each output plane exactly its footprint with the bytes of
// zebScalerStaged called on that plane with the chroma flags (fuzz_scaler
// holds that one to its two passes), and an exact work buffer keeping the
// call off the heap.
void run_yuv_scale(const case_args& a, const input_reader& in) {
  const int in_w = a.w, in_h = a.h;
  // Output widths run from 0 to 449 and heights from 0 to 255, so sizes too small to scale are
  // part of the mix. The options are nine raw bits, in any combination.
  const int out_w = static_cast<int>((a.parm >> 16) & 0x1FF) % 450;
  const int out_h =
      static_cast<int>((a.parm >> 25) & 0x7F) * 2 + static_cast<int>((a.parm >> 12) & 1);
  const int options = static_cast<int>(a.parm & 0x1FF);
  const auto in_layout = static_cast<yuv420_layout_t>(a.rot & 1);
  // The output layout differs from the input's only if bits 1 and 2 of rot are both set; bits 3
  // and 4 together make both layouts unknown. Either case must give res_BADSCALEPARM before any
  // plane is looked at.
  auto out_layout = (a.rot & 6) == 6 ? static_cast<yuv420_layout_t>(1 - (a.rot & 1)) : in_layout;
  const bool unknown = (a.rot & 0x18) == 0x18;
  yuv_planes src(in_layout, in_w, in_h, a.in_sel, a.in_mis, true, false, in, 9);
  yuv_planes dst(out_layout, out_w, out_h, a.out_sel, a.out_mis, false, true, in, 0);
  if (unknown) src.frame.layout = dst.frame.layout = static_cast<yuv420_layout_t>(2 + (a.rot >> 5));
  // The minimum of 7 leaves at least 4 chroma samples: (7 + 1) / 2 is 4, while a size of 6 would
  // leave 3.
  const auto sized = [](int w, int h) { return w >= 7 && h >= 7 && w <= 65535 && h <= 65535; };
  int expect = res_OK;
  int need = 0;
  const int n = in_layout == LUMORA_YUV420_I420 ? 3 : 2;
  if (unknown || out_layout != in_layout || !sized(in_w, in_h) || !sized(out_w, out_h)) {
    expect = res_BADSCALEPARM;
  } else {
    for (int k = 0; k < n && expect == res_OK; ++k) {
      const int extra =
          k == 0 ? 0 : opts_420CHROMA | (in_layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
      // The first plane whose query fails decides the code. The need is the largest of the plane
      // queries and not their sum, as one work buffer serves the planes in turn.
      const int q = zebScalerStaged(static_cast<int>(yuv420_row_bytes(src.frame, k)),
                                    static_cast<int>(yuv420_plane_rows(src.frame, k)), nullptr, 0,
                                    static_cast<int>(yuv420_row_bytes(dst.frame, k)),
                                    static_cast<int>(yuv420_plane_rows(dst.frame, k)), nullptr, 0,
                                    nullptr, options | extra, nullptr, 0);
      if (q < 0) expect = q;
      need = std::max(need, q);
    }
    // A null first plane turns the call into a query. It must answer even if strides or alignments
    // are bad, so plane validity enters the expectation only after this check.
    yuv420_frame_t query = src.frame;
    query.planes[0] = nullptr;
    FUZZ_CHECK_EQ(yuv420_scale(query, dst.frame, options, nullptr, 0),
                  expect == res_OK ? need : expect);
    if (expect == res_OK && !(src.valid && dst.valid)) expect = res_BADMEMBUF;
  }
  // Work memory: none, exact, or short (the scaler then takes the heap).
  const int wsel = a.in_place ? 1 + (a.out_sel & 1) : 0;
  const size_t work_len = wsel == 0   ? 0
                          : wsel == 1 ? static_cast<size_t>(need)
                                      : static_cast<size_t>(need) / 2;
  guarded_block work(work_len + 128);
  const size_t heap_before = aligned_heap_allocation_count();
  const int got = yuv420_scale(src.frame, dst.frame, options, wsel ? work.data() : nullptr,
                               static_cast<unsigned>(work_len));
  FUZZ_CHECK_EQ(got, expect);
  for (const auto& b : src.blocks) FUZZ_CHECK(b->outside_intact());
  FUZZ_CHECK(work.outside_intact());
  if (expect != res_OK) {
    for (const auto& b : dst.blocks) FUZZ_CHECK(all_canary(*b));
    return;
  }
  if (wsel == 1) FUZZ_CHECK(aligned_heap_allocation_count() == heap_before);
  for (int k = 0; k < n; ++k) {
    FUZZ_CHECK(only_region_written(*dst.blocks[k], dst.regions[k]));
    // The chroma flags must match those of the queries above. The reference uses the strides of
    // the tested output, so both buffers have the same layout and can be compared row by row.
    const int extra =
        k == 0 ? 0 : opts_420CHROMA | (in_layout == LUMORA_YUV420_NV12 ? opts_XINTERLEAVE2 : 0);
    guarded_block want(dst.regions[k].bytes());
    FUZZ_CHECK_EQ(
        zebScalerStaged(static_cast<int>(yuv420_row_bytes(src.frame, k)),
                        static_cast<int>(yuv420_plane_rows(src.frame, k)), src.frame.planes[k],
                        src.frame.strides[k], static_cast<int>(yuv420_row_bytes(dst.frame, k)),
                        static_cast<int>(yuv420_plane_rows(dst.frame, k)), want.data(),
                        dst.frame.strides[k], nullptr, options | extra, nullptr, 0),
        res_OK);
    for (int y = 0; y < dst.regions[k].rows; ++y)
      FUZZ_CHECK(bytes_equal(dst.frame.planes[k] + static_cast<size_t>(y) * dst.regions[k].stride,
                             want.data() + static_cast<size_t>(y) * dst.regions[k].stride,
                             dst.regions[k].row_bytes));
  }
}

}  // namespace

// The header fields are read in the order of the input layout, and that order must stay: each read
// moves the position, and in.rest() then yields the samples for fill.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input_reader in(data, size);
  const op_kind op = static_cast<op_kind>(in.u8() % op_count);
  case_args a;
  // The remainder keeps the sign, so negative and zero sizes occur: 65000 read as int16 is -536
  // and stays -536, while 1500 becomes 100.
  a.w = static_cast<int16_t>(in.u16()) % 700;
  a.h = static_cast<int16_t>(in.u16()) % 300;
  a.in_sel = in.u8();
  a.out_sel = in.u8();
  const uint8_t mis = in.u8();
  // One value in sixteen of the low nibble asks for a misalignment, so most cases get past the
  // alignment checks. The amount is 1, 9, ... 121, never a multiple of 128; a byte of 0x31 gives 1
  // + 3 * 8 = 25.
  a.in_mis = (mis & 0x0F) == 1 ? 1 + (mis >> 4) * 8 : 0;
  const uint8_t mis2 = in.u8();
  a.out_mis = (mis2 & 0x0F) == 1 ? 1 + (mis2 >> 4) * 8 : 0;
  a.in_place = in.flag();
  a.parm = in.u32();
  a.rot = in.u8();
  // The operations with runners of their own must be tested first, as three of them lie above
  // op_adapter_copy and would match the range test. op_pack lies below that range and is named
  // separately.
  if (op == op_frame_scaler)
    run_frame_scaler(a, in);
  else if (op == op_yuv_to_rgb)
    run_yuv_to_rgb(a, in);
  else if (op == op_yuv_scale)
    run_yuv_scale(a, in);
  else if (op == op_scale_plane_mode)
    run_scale_plane_mode(a, in);
  else if (op == op_pack || op >= op_adapter_copy)
    run_three_plane_op(op, a, in);
  else
    run_plane_op(op, a, in);
  return 0;
}
