// Executors of unity programs: each row copied shifted by whole bytes, the
// ends padded or replicated.
//
// A unity program always produces the same shape of row: output bytes left
// of the input (padding), one run of consecutive input bytes, output bytes
// right of the input (padding). The executor derives the three spans from
// the descriptor's axis once per call and writes them directly: the run is
// one unaligned-load / store loop on 32-byte registers, the padding a few
// stores of a splatted pattern. The bytes are those of walking the program;
// the input is read only inside the run and at the edge samples the
// replication copies, the output exactly up to the output width.

#include <algorithm>
#include <cstring>

#include "hscaler/zeb_hscaler_build.h"
#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

namespace {

constexpr size_t CHUNK = sizeof(Vect256);

// Output bytes [0, head) lie left of the input, [head, run_end) are input
// bytes from `src` on, [run_end, outwid) lie right of the input.
struct unity_spans {
  size_t head;
  size_t run_end;
  size_t outwid;
  size_t src;
};

unity_spans spans_of(const HScalerDesc& desc) {
  const int64_t left_crop = desc.dims.leftphase_frac >> 32;
  const int64_t inwid = desc.dims.inwid;
  const int64_t outwid = desc.dims.outwid;
  const int64_t head = std::clamp<int64_t>(-left_crop, 0, outwid);
  const int64_t run_end = std::clamp<int64_t>(inwid - left_crop, head, outwid);
  return {static_cast<size_t>(head), static_cast<size_t>(run_end), static_cast<size_t>(outwid),
          static_cast<size_t>(std::max<int64_t>(head + left_crop, 0))};
}

ZEB_INLINE Vect256 load_chunk(const uint8_t* p) {
  Vect256 v;
  std::memcpy(&v, p, CHUNK);
  return v;
}
ZEB_INLINE void store_chunk(uint8_t* p, Vect256 v) { std::memcpy(p, &v, CHUNK); }

// n bytes, src and dst anywhere; for n >= 32 the last chunk overlaps its
// predecessor instead of a byte tail.
ZEB_INLINE void copy_run(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n < CHUNK) {
    std::memcpy(dst, src, n);
    return;
  }
  size_t i = 0;
  for (; i + 4 * CHUNK < n; i += 4 * CHUNK) {
    const Vect256 a = load_chunk(src + i);
    const Vect256 b = load_chunk(src + i + CHUNK);
    const Vect256 c = load_chunk(src + i + 2 * CHUNK);
    const Vect256 d = load_chunk(src + i + 3 * CHUNK);
    store_chunk(dst + i, a);
    store_chunk(dst + i + CHUNK, b);
    store_chunk(dst + i + 2 * CHUNK, c);
    store_chunk(dst + i + 3 * CHUNK, d);
  }
  for (; i + CHUNK < n; i += CHUNK) store_chunk(dst + i, load_chunk(src + i));
  store_chunk(dst + n - CHUNK, load_chunk(src + n - CHUNK));
}

// Bytes [a, b) of a row: byte j is the low byte of `pair` for even j, the
// high byte for odd j.
ZEB_INLINE void fill_pairs(uint8_t* row, size_t a, size_t b, uint16_t pair) {
  const uint16_t swapped = static_cast<uint16_t>((pair >> 8) | (pair << 8));
  if (b - a < CHUNK) {
    for (size_t j = a; j < b; ++j) row[j] = static_cast<uint8_t>(j & 1 ? pair >> 8 : pair);
    return;
  }
  const Vect256 even = reinterpret_cast<Vect256>(VectH256{} + pair);
  const Vect256 odd = reinterpret_cast<Vect256>(VectH256{} + swapped);
  const Vect256 from_a = a & 1 ? odd : even;
  for (size_t j = a; j + CHUNK < b; j += CHUNK) store_chunk(row + j, from_a);
  store_chunk(row + b - CHUNK, (b - CHUNK) & 1 ? odd : even);
}

// The padding pattern for fill_pairs: one sample repeated, or with
// interleaved channels the byte pair at `pair_at` (an even input position),
// each byte on the output bytes of its channel: output byte j stands for
// input position j + left_crop.
template <InterpMode IMODE>
ZEB_INLINE uint16_t edge_pattern(const uint8_t* pair_at, int64_t left_crop) {
  if (IMODE != imode_BILIN_X2) return static_cast<uint16_t>(pair_at[0] * 0x0101u);
  const uint8_t even = pair_at[left_crop & 1];
  const uint8_t odd = pair_at[(left_crop + 1) & 1];
  return static_cast<uint16_t>(even | (odd << 8));
}

template <InterpMode IMODE>
void unity_row(const HScalerDesc& desc, const unity_spans& s, const uint8_t* in, uint8_t* out) {
  const bool extend = desc.options & opts_EXTEND;
  const int64_t left_crop = desc.dims.leftphase_frac >> 32;
  const uint16_t pad = static_cast<uint16_t>(desc.edge_pad * 0x0101u);
  if (s.head != 0) fill_pairs(out, 0, s.head, extend ? edge_pattern<IMODE>(in, left_crop) : pad);
  if (s.run_end != s.head) copy_run(out + s.head, in + s.src, s.run_end - s.head);
  if (s.run_end != s.outwid) {
    // The last sample, or the byte pair holding it.
    const int64_t inwid = desc.dims.inwid;
    const int64_t last = IMODE == imode_BILIN_X2 ? (inwid - 1) & ~int64_t{1} : inwid - 1;
    fill_pairs(out, s.run_end, s.outwid, extend ? edge_pattern<IMODE>(in + last, left_crop) : pad);
  }
}

}  // namespace

template <InterpMode IMODE>
const action_select* row_exec2_unity(const HScalerDesc* descp, const uint8_t* inp0,
                                     const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1) {
  if (!inp0) return nullptr;
  const unity_spans s = spans_of(*descp);
  unity_row<IMODE>(*descp, s, inp0, outp0);
  if (outp1 != outp0) unity_row<IMODE>(*descp, s, inp1, outp1);
  return nullptr;
}

int64_t unity_copy_offset(const HScalerDesc& desc) {
  if (desc.fullrow_exec_func == row_exec2_unity_simplecopy) return 0;
  if (desc.fullrow_exec_func != row_exec2_unity<imode_BILIN> &&
      desc.fullrow_exec_func != row_exec2_unity<imode_BILIN_X2>)
    return -1;
  const unity_spans s = spans_of(desc);
  if (s.head != 0 || s.run_end != s.outwid) return -1;
  return static_cast<int64_t>(s.src);
}

template const action_select* row_exec2_unity<imode_BILIN>(const HScalerDesc*, const uint8_t*,
                                                           const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec2_unity<imode_BILIN_X2>(const HScalerDesc*, const uint8_t*,
                                                              const uint8_t*, uint8_t*, uint8_t*);

LUMORA_KERNELS_END
}  // namespace zeb_scaler
