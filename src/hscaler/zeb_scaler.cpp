// Entry point of the 8-bit image scaler: analysis, planning, work memory,
// descriptor build and the vertical routine.

#include "hscaler/zeb_scaler.h"

#include <climits>

#include "hscaler/zeb_hscaler.h"
#include "hscaler/zeb_vscaler.h"
#include "utils/aligned_heap.h"

namespace zeb_scaler {

namespace {

const float dummy_scales[2] = {0.0f, 0.0f};

constexpr unsigned int MIN_CALLER_WORKBUF = 1024;

struct axis_parms {
  float scale;
  float offset;
};

axis_parms select_axis(const float* scales, int axis, int options) {
  const float scale = scales[axis];
  const bool use_offset = !(options & opts_CENTER) && scale != 0.0f;
  return {scale, use_offset ? scales[axis + 2] : 0.0f};
}

// The usable 128-aligned part of the caller's buffer.
void usable_workbuf(void* workbuf, unsigned int workbuf_len, uint8_t*& start, unsigned int& len) {
  start = nullptr;
  len = 0;
  if (!workbuf || workbuf_len < MIN_CALLER_WORKBUF) return;
  auto* p = static_cast<uint8_t*>(workbuf);
  const auto mis = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p) % NVEC);
  if (mis != 0) {
    p += NVEC - mis;
    workbuf_len -= NVEC - mis;
  }
  start = p;
  len = round_down_to_mulNVEC(workbuf_len);
}

vscaler_fp choose_vertical_routine(bool vert_is_unity, bool vert_is_shrink, int options) {
  if (vert_is_unity) return do_vunity;
  if (vert_is_shrink) return do_vshrink;
  if (options & opts_CUBIC) return do_vzoom_cubic;
  return do_vzoom_bilinear;
}

// Releases the heap part of the work memory on every path out of a call.
class heap_block {
 public:
  heap_block() = default;
  heap_block(const heap_block&) = delete;
  heap_block& operator=(const heap_block&) = delete;
  ~heap_block() {
    if (m_block) __wrap_free(m_block);
  }
  uint8_t* allocate(size_t bytes) {
    m_block = static_cast<uint8_t*>(__wrap_memalign(NVEC, bytes));
    return m_block;
  }

 private:
  uint8_t* m_block = nullptr;
};

}  // namespace

}  // namespace zeb_scaler

using namespace zeb_scaler;

int zebScalerDirect(int in_width, int in_height, const uint8_t* in_img, unsigned int in_pitch,
                    int out_width, int out_height, uint8_t* out_img, unsigned int out_pitch,
                    const float* scales, int options, void* workbuf, unsigned int workbuf_len) {
  const float* sc = scales ? scales : dummy_scales;
  const axis_parms x = select_axis(sc, 0, options);
  const axis_parms y = select_axis(sc, 1, options);

  hscaler_dimensions hdims;
  int r = analyzeHScale(hdims, in_width, out_width, x.scale, x.offset, options);
  if (r != res_OK) return r;
  hscaler_resource_info hs_resources;
  r = buildHScalerPhase1(hdims, options, hs_resources);
  if (r != res_OK) return r;
  vscaler_parm_pack vparms;
  r = analyzeVScale(vparms.vdims, in_height, out_height, y.scale, y.offset, options);
  if (r != res_OK) return r;

  const bool vert_is_unity = checkIfUnity(vparms.vdims, &vparms.ugp, options & ~opts_XINTERLEAVE2);
  const bool vert_is_shrink = vparms.vdims.scale_frac > (uint64_t{1} << 32);

  const uint64_t mem_need_hscaler = hs_resources.hscaler_mem;
  uint64_t mem_need_vscaler = 0;
  if (vert_is_shrink && !vert_is_unity)
    mem_need_vscaler = 5 * uint64_t{hs_resources.vshrink_buflen};
  else
    mem_need_vscaler = (((options & opts_CUBIC) && !vert_is_unity) ? 10 : 4) *
                       uint64_t{hs_resources.vzoom_buflen};
  // Only offsets far outside the image inflate the plan this much; such a
  // geometry is refused rather than sized modulo 2^32.
  if (mem_need_hscaler + mem_need_vscaler > INT_MAX) return res_BADSCALEPARM;

  if (!in_img) return static_cast<int>(mem_need_hscaler + mem_need_vscaler);

  uint8_t* usable = nullptr;
  unsigned int usable_len = 0;
  usable_workbuf(workbuf, workbuf_len, usable, usable_len);

  uint8_t* mem_for_hscaler = nullptr;
  uint8_t* vcandidate = usable;
  uint64_t remaining = usable_len;
  if (mem_need_hscaler <= remaining) {
    mem_for_hscaler = usable;
    remaining -= mem_need_hscaler;
    vcandidate = usable + mem_need_hscaler;
  }
  uint8_t* mem_for_vscaler = mem_need_vscaler <= remaining ? vcandidate : nullptr;

  const uint64_t mem_needed = (mem_for_hscaler ? 0 : mem_need_hscaler) +
                              (mem_for_vscaler ? 0 : mem_need_vscaler);
  heap_block mem_needs_free;
  if (mem_needed != 0) {
    uint8_t* block = mem_needs_free.allocate(mem_needed);
    if (!block) return res_BADMEMBUF;
    if (!mem_for_hscaler) {
      mem_for_hscaler = block;
      block += mem_need_hscaler;
    }
    if (!mem_for_vscaler) mem_for_vscaler = block;
  }

  auto* desc = reinterpret_cast<HScalerDesc*>(mem_for_hscaler);
  desc->length = 0;
  r = buildHScalerPhase2(hdims, hs_resources, mem_for_hscaler,
                         static_cast<unsigned int>(mem_need_hscaler));
  if (r != res_OK) return r;
  if (desc->length < 1 || desc->length > mem_need_hscaler) return res_INTERNAL_ERR;

  vparms.cdesc_hscaler = desc;
  vparms.options = options;
  vparms.input_img = in_img;
  vparms.input_img_pitch = in_pitch;
  vparms.workbuf = mem_for_vscaler;
  vparms.workbuf_len = static_cast<unsigned int>(mem_need_vscaler);
  if (options & opts_VFLIP) {
    vparms.output_img = out_img + static_cast<ptrdiff_t>(out_height - 1) * out_pitch;
    vparms.output_img_pitch = -static_cast<int>(out_pitch);
  } else {
    vparms.output_img = out_img;
    vparms.output_img_pitch = static_cast<int>(out_pitch);
  }
  vparms.vscaler_funcp = choose_vertical_routine(vert_is_unity, vert_is_shrink, options);
  if (!vparms.vscaler_funcp) return res_INTERNAL_ERR;
  return vparms.vscaler_funcp(vparms, nullptr, mem_for_vscaler);
}
