// Entry point of the 8-bit image scaler: analysis, planning, work memory,
// descriptor build and the vertical routine.

#include "hscaler/zeb_scaler.h"

#include <climits>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_scaler_kernels.h"
#include "hscaler/zeb_scaler_plan.h"
#include "utils/aligned_heap.h"

namespace zeb_scaler {

namespace {

// Two entries are enough: a zero scale stops select_axis before it reads the offsets at indices 2
// and 3.
const float dummy_scales[2] = {0.0f, 0.0f};

constexpr unsigned int MIN_CALLER_WORKBUF = 1024;

struct axis_parms {
  float scale;
  float offset;
};

// A scale of 0 or opts_CENTER forces the offset to 0, and in both cases scales[axis + 2] is never
// read.
axis_parms select_axis(const float* scales, int axis, int options) {
  const float scale = scales[axis];
  const bool use_offset = !(options & opts_CENTER) && scale != 0.0f;
  return {scale, use_offset ? scales[axis + 2] : 0.0f};
}

// The usable 128-aligned part of the caller's buffer.
void usable_workbuf(void* workbuf, unsigned int workbuf_len, uint8_t*& start, unsigned int& len) {
  start = nullptr;
  len = 0;
  // The length test comes before the alignment step, so subtracting the skipped bytes cannot wrap
  // the unsigned length.
  if (!workbuf || workbuf_len < MIN_CALLER_WORKBUF) return;
  auto* p = static_cast<uint8_t*>(workbuf);
  // With NVEC 128, an address 100 past a boundary and 1024 bytes: 28 are skipped, 996 remain, and
  // rounding down leaves 896.
  const auto mis = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p) % NVEC);
  if (mis != 0) {
    p += NVEC - mis;
    workbuf_len -= NVEC - mis;
  }
  start = p;
  len = round_down_to_mulNVEC(workbuf_len);
}

vscaler_fp choose_vertical_routine(bool vert_is_unity, bool vert_is_shrink, int options) {
  const scaler_kernels_t& kernels = active_scaler_kernels();
  // Unity is tested first, so a 1:1 axis takes the unity routine even with opts_CUBIC set.
  if (vert_is_unity) return kernels.vunity;
  if (vert_is_shrink) return kernels.vshrink;
  if (options & opts_CUBIC) return kernels.vzoom_cubic;
  return kernels.vzoom_bilinear;
}

}  // namespace

// Touches no image memory, so a size query can run it alone. The horizontal phase 1 must precede
// the memory sums, because hs_resources also supplies the vertical buffer lengths.
int plan_scaler(scaler_plan& plan, int in_width, int in_height, int out_width, int out_height,
                const float* scales, int options) {
  const float* sc = scales ? scales : dummy_scales;
  const axis_parms x = select_axis(sc, 0, options);
  const axis_parms y = select_axis(sc, 1, options);

  int r = analyzeHScale(plan.hdims, in_width, out_width, x.scale, x.offset, options);
  if (r != res_OK) return r;
  r = buildHScalerPhase1(plan.hdims, options, plan.hs_resources);
  if (r != res_OK) return r;
  vscaler_parm_pack& vparms = plan.vparms;
  r = analyzeVScale(vparms.vdims, in_height, out_height, y.scale, y.offset, options);
  if (r != res_OK) return r;

  // Interleaving concerns bytes within a row, so its flag is masked out of the vertical test.
  const bool vert_is_unity = checkIfUnity(vparms.vdims, &vparms.ugp, options & ~opts_XINTERLEAVE2);
  // The ratio counts input rows per output row in units of 2^-32: 2:1 gives 2^33 and is a shrink,
  // while exactly 2^32 is not.
  const bool vert_is_shrink = vparms.vdims.scale_frac > (uint64_t{1} << 32);

  // The sums are 64-bit so that the limit below sees the true total. Staying within INT_MAX also
  // lets the query return the total as an int.
  plan.mem_need_hscaler = plan.hs_resources.hscaler_mem;
  if (vert_is_shrink && !vert_is_unity)
    plan.mem_need_vscaler = 5 * uint64_t{plan.hs_resources.vshrink_buflen};
  else
    plan.mem_need_vscaler = (((options & opts_CUBIC) && !vert_is_unity) ? 10 : 4) *
                            uint64_t{plan.hs_resources.vzoom_buflen};
  // Only offsets far outside the image inflate the plan this much; such a
  // geometry is refused rather than sized modulo 2^32.
  if (plan.mem_need_hscaler + plan.mem_need_vscaler > INT_MAX) return res_BADSCALEPARM;
  plan.vertical_shrink = vert_is_shrink && !vert_is_unity;
  vparms.vscaler_funcp = choose_vertical_routine(vert_is_unity, vert_is_shrink, options);
  return res_OK;
}

scaler_memory::~scaler_memory() {
  if (m_block) __wrap_free(m_block);
}

// Places each part separately, the horizontal one first. With 896 usable bytes, a horizontal need
// of 1000 and a vertical need of 512, the vertical part takes the start of the buffer and only
// 1000 bytes come from the heap.
bool scaler_memory::place(void* workbuf, unsigned int workbuf_len, uint64_t hscaler_bytes,
                          uint64_t vscaler_bytes) {
  uint8_t* usable = nullptr;
  unsigned int usable_len = 0;
  usable_workbuf(workbuf, workbuf_len, usable, usable_len);

  uint8_t* vcandidate = usable;
  uint64_t remaining = usable_len;
  if (hscaler_bytes <= remaining) {
    m_hscaler = usable;
    remaining -= hscaler_bytes;
    vcandidate = usable + hscaler_bytes;
  }
  if (vscaler_bytes <= remaining) m_vscaler = vcandidate;

  // One allocation covers whatever did not fit; the destructor frees it, so this object must
  // outlive the vertical routine's run.
  const uint64_t heap_bytes = (m_hscaler ? 0 : hscaler_bytes) + (m_vscaler ? 0 : vscaler_bytes);
  if (heap_bytes == 0) return true;
  m_block = static_cast<uint8_t*>(__wrap_memalign(NVEC, heap_bytes));
  if (!m_block) return false;
  uint8_t* block = m_block;
  if (!m_hscaler) {
    m_hscaler = block;
    block += hscaler_bytes;
  }
  if (!m_vscaler) m_vscaler = block;
  return true;
}

int build_scaler(scaler_plan& plan, uint8_t* mem_for_hscaler, const uint8_t* in_img,
                 unsigned int in_pitch, int out_height, uint8_t* out_img, unsigned int out_pitch,
                 int options) {
  auto* desc = reinterpret_cast<HScalerDesc*>(mem_for_hscaler);
  // Cleared first so that the range check after phase 2 rejects a descriptor whose length was
  // never set.
  desc->length = 0;
  const int r = buildHScalerPhase2(plan.hdims, plan.hs_resources, mem_for_hscaler,
                                   static_cast<unsigned int>(plan.mem_need_hscaler));
  if (r != res_OK) return r;
  if (desc->length < 1 || desc->length > plan.mem_need_hscaler) return res_INTERNAL_ERR;

  vscaler_parm_pack& vparms = plan.vparms;
  vparms.cdesc_hscaler = desc;
  vparms.options = options;
  vparms.input_img = in_img;
  vparms.input_img_pitch = in_pitch;
  vparms.input_ring_rows = 0;
  vparms.input_first_row = 0;
  vparms.input_end_row = 0;
  // The caller fills this in once the build succeeds.
  vparms.workbuf = nullptr;
  vparms.workbuf_len = static_cast<unsigned int>(plan.mem_need_vscaler);
  vparms.output_first_row = 0;
  // With opts_VFLIP the start is the last line and the pitch is negative: height 4 and pitch 128
  // start at byte 384 and step by -128.
  vparms.output_img = output_row(out_img, out_pitch, out_height, 0, options);
  vparms.output_img_pitch =
      (options & opts_VFLIP) ? -static_cast<int>(out_pitch) : static_cast<int>(out_pitch);
  // A nonzero result from make_vshrink_weights leaves the pointer null and does not fail the
  // build.
  vparms.vshrink_weights =
      plan.vertical_shrink && make_vshrink_weights(vparms.vdims, plan.vshrink_weights) == 0
          ? plan.vshrink_weights
          : nullptr;
  return vparms.vscaler_funcp ? res_OK : res_INTERNAL_ERR;
}

uint8_t* output_row(uint8_t* out_img, unsigned int out_pitch, int out_height, int row,
                    int options) {
  const int line = (options & opts_VFLIP) ? out_height - 1 - row : row;
  // Widening before the multiplication keeps large images from wrapping at 32 bits.
  return out_img + static_cast<ptrdiff_t>(line) * out_pitch;
}

}  // namespace zeb_scaler

using namespace zeb_scaler;

int zebScalerDirect(int in_width, int in_height, const uint8_t* in_img, unsigned int in_pitch,
                    int out_width, int out_height, uint8_t* out_img, unsigned int out_pitch,
                    const float* scales, int options, void* workbuf, unsigned int workbuf_len) {
  scaler_plan plan;
  int r = plan_scaler(plan, in_width, in_height, out_width, out_height, scales, options);
  if (r != res_OK) return r;
  // The query comes after planning, so a bad geometry returns its error code here too.
  if (!in_img) return static_cast<int>(plan.mem_need_hscaler + plan.mem_need_vscaler);

  // A misaligned buffer of exactly the queried size loses bytes to alignment and may still need
  // the heap.
  scaler_memory mem;
  if (!mem.place(workbuf, workbuf_len, plan.mem_need_hscaler, plan.mem_need_vscaler))
    return res_BADMEMBUF;
  r = build_scaler(plan, mem.hscaler(), in_img, in_pitch, out_height, out_img, out_pitch, options);
  if (r != res_OK) return r;
  plan.vparms.workbuf = mem.vscaler();
  return plan.vparms.vscaler_funcp(plan.vparms, nullptr, mem.vscaler());
}
