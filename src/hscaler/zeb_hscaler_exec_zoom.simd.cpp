// Executors of zoom programs: per output vector, gather the taps of every
// lane from the input window and blend them with 6-bit phases (bilinear) or
// cubic weights.

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

namespace {

using namespace actnHZoom;

constexpr int CHUNKS = NVEC / 32;  // AVX2 registers per vector

// Expansion (tap gathering) and filtering; SKEW is the byte distance
// between consecutive taps.
//
// The taps of the 8 lanes of a selection block lie within 7 + 3 bytes of
// the block's first selection, so one unaligned 16-byte load per block
// serves all taps, and one byte shuffle per tap pair turns it into the
// (tap t, tap t + 1) byte pairs that the multiply-add takes. Of chunk c, the
// register `lo` holds blocks 4c and 4c + 2, `hi` blocks 4c + 1 and 4c + 3:
// the split of VectPairs, so the weights interleave and the results pack back
// in lane order.
template <InterpMode IMODE, int SKEW>
class row_exec_filtermethods {
 public:
  static constexpr int NPHASES = IMODE == imode_CUBIC ? 4 : 2;
  static constexpr int GROUP_BYTES = (IMODE == imode_CUBIC ? 5 : 2) * NVEC;

  // One output vector of each of the NROWS rows, from the parameter group
  // at group; wins[r] is window byte W of row r, base_off the extraction
  // base's offset from it. Each chunk's parameters are decoded once for all
  // rows.
  template <int NROWS>
  static ZEB_INLINE void combine_phases(const uint8_t* group, int base_off,
                                        const uint8_t* const* wins, uint8_t* const* outs) {
    for (int c = 0; c < CHUNKS; ++c) {
      const uint8_t* blk = group + 32 * c;
      const int base[4] = {base_off + blk[0], base_off + blk[8], base_off + blk[16],
                           base_off + blk[24]};
      VectPairs idx[NPHASES / 2];
      VectPairs w[NPHASES / 2];
      decode_chunk(group, c, idx, w);
      for (int r = 0; r < NROWS; ++r) {
        const uint8_t* win = wins[r];
        // Blocks 4c and 4c + 2 in the low register, 4c + 1 and 4c + 3 in the high.
        const VectPairs src = {vchunk_load_halves(win + base[0], win + base[2]),
                               vchunk_load_halves(win + base[1], win + base[3])};
        const VectPairs s01 = do_pairs_mpy(shuffle(src, idx[0]), w[0]);
        Vect256 res;
        if constexpr (IMODE == imode_CUBIC)
          res = negate_round_sat(vadd16(s01, do_pairs_mpy(shuffle(src, idx[1]), w[1])));
        else
          res = round_shift6(s01);
        vchunk_store(outs[r] + 32 * c, res);
      }
    }
  }

 private:
  static ZEB_INLINE Vect256 load(const uint8_t* group, int v, int c) {
    return vchunk_load(group + v * NVEC + 32 * c);
  }

  // The shuffles forming the tap pairs of chunk c, and their weight pairs.
  static ZEB_INLINE void decode_chunk(const uint8_t* group, int c, VectPairs* idx, VectPairs* w) {
    // Byte k of a block's pair shuffle: offset of lane k / 2, plus SKEW for
    // the odd byte (the second tap of the pair).
    const Vect256 dup_lo = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
                            0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
    const Vect256 dup_hi = dup_lo + 8;
    const auto second_tap =
        reinterpret_cast<Vect256>(VectH256{} + static_cast<uint16_t>(SKEW << 8));
    const Vect256 off = load(group, 0, c) & block_offsets_mask();
    idx[0] = {vshuffle_halves(off, dup_lo) + second_tap, vshuffle_halves(off, dup_hi) + second_tap};
    if constexpr (IMODE == imode_CUBIC) {
      idx[1] = {idx[0].lo + 2, idx[0].hi + 2};
      w[0] = vinterleave_pairs(load(group, 1, c), load(group, 2, c));
      w[1] = vinterleave_pairs(load(group, 3, c), load(group, 4, c));
    } else {
      const Vect256 ph = load(group, 1, c);
      w[0] = vinterleave_pairs(64 - ph, ph);
    }
  }

  // Keeps the offsets of a selection block's lanes, clearing its first byte
  // (which holds the block's selection, its own offset being 0).
  static ZEB_INLINE Vect256 block_offsets_mask() {
    Vect256 m;
    for (int i = 0; i < 32; ++i) m[i] = (i % ZOOM_SEL_BLOCK) == 0 ? 0 : 0xFF;
    return m;
  }
  static ZEB_INLINE VectPairs shuffle(VectPairs src, VectPairs idx) {
    return {vshuffle_halves(src.lo, idx.lo), vshuffle_halves(src.hi, idx.hi)};
  }
};

template <InterpMode IMODE>
using filtermethods_for = row_exec_filtermethods<IMODE == imode_BILIN_X2 ? imode_BILIN : IMODE,
                                                 IMODE == imode_BILIN_X2 ? 2 : 1>;

// One row's input window, its input and output pointers and the pending
// output vector. The window lives in a ring of vectors in memory so that
// taps can be gathered by address; inV0prev, inV0 and inV1 (bytes W - 128,
// W and W + 128) are the three newest ring slots. A pending vector that lies
// wholly inside the output row is computed in its place there, so storing
// it only advances the output pointer; the last, partial one waits in outV.
template <InterpMode IMODE>
class row_exec_methods : public filtermethods_for<IMODE> {
 public:
  void init(const HScalerDesc& desc, const uint8_t* in, uint8_t* out) {
    m_in = in;
    m_out = out;
    m_out_whole_end = out + (desc.dims.outwid & ~(NVEC - 1));
    m_pad = vsplat(desc.edge_pad);
    m_tail = desc.dims.inwid % NVEC;
    m_last_lane = (desc.dims.inwid - 1) % NVEC;
    const Vect1024 init = (desc.options & opts_EXTEND) ? splat_lane(vload(in), 0) : m_pad;
    for (int i = 0; i < RING_BYTES; i += NVEC) vstore(m_ring + i, init);
    m_top = 2;
  }

  ZEB_INLINE void shift(action_select code) {
    switch (code) {
      case PRE_shift:
        push(vload(m_in));
        m_in += NVEC;
        break;
      case PRE_shift_partial: push(vselect_below(vload(m_in), m_pad, m_tail)); break;
      case PRE_shift_0: push(m_pad); break;
      case PRE_shift_partial_rep: {
        const Vect1024 v = vload(m_in);
        push(vselect_below(v, splat_lane(v, m_last_lane), m_tail));
        break;
      }
      case PRE_shift_0_rep: push(splat_lane(vload(m_ring + m_top * NVEC), NVEC - 1)); break;
      default: break;
    }
  }

  // Byte W of the window.
  ZEB_INLINE const uint8_t* window() const { return m_ring + (m_top - 1) * NVEC; }
  ZEB_INLINE uint8_t* pending() { return m_out < m_out_whole_end ? m_out : m_outV; }

  ZEB_INLINE void store_pending() { m_out += NVEC; }
  ZEB_INLINE void store_pending_first(int n) { vstore_first(m_out, vload(m_outV), n); }

 private:
  // Ring slots for vectors; past the last slot lie two more vectors, so that
  // the gathers of lanes beyond the row's end (never stored, their selection
  // clamped to 255) stay inside the buffer.
  static constexpr int RING_SLOTS = 6;
  static constexpr int RING_BYTES = (RING_SLOTS + 2) * NVEC;

  static ZEB_INLINE Vect1024 splat_lane(Vect1024 v, int n) {
    return IMODE == imode_BILIN_X2 ? vsplat_pair(v, n) : vsplat_lane(v, n);
  }

  ZEB_INLINE void push(Vect1024 v) {
    if (m_top == RING_SLOTS - 1) {
      vstore(m_ring, vload(m_ring + (m_top - 1) * NVEC));
      vstore(m_ring + NVEC, vload(m_ring + m_top * NVEC));
      m_top = 1;
    }
    ++m_top;
    vstore(m_ring + m_top * NVEC, v);
  }

  alignas(NVEC) uint8_t m_ring[RING_BYTES];
  alignas(NVEC) uint8_t m_outV[NVEC];
  int m_top;
  const uint8_t* m_in;
  uint8_t* m_out;
  uint8_t* m_out_whole_end;
  Vect1024 m_pad;
  int m_tail;
  int m_last_lane;
};

// Walks the program once for NROWS rows; the parameters of each output
// vector are decoded once and applied to every row.
template <InterpMode IMODE, int NROWS>
void run_zoom_program(const HScalerDesc& desc, const uint8_t* const* in, uint8_t* const* out) {
  using methods = row_exec_methods<IMODE>;
  methods rows[NROWS];
  for (int r = 0; r < NROWS; ++r) rows[r].init(desc, in[r], out[r]);

  const uint8_t* group = reinterpret_cast<const uint8_t*>(&desc) + desc.vparm_offset;
  int loops_left = desc.loop_count;
  auto process = [&](int base_off, bool store) __attribute__((always_inline)) {
    const uint8_t* wins[NROWS];
    uint8_t* outs[NROWS];
    for (int r = 0; r < NROWS; ++r) {
      if (store) rows[r].store_pending();
      wins[r] = rows[r].window();
      outs[r] = rows[r].pending();
    }
    methods::template combine_phases<NROWS>(group, base_off, wins, outs);
    group += methods::GROUP_BYTES;
  };
  auto shift_all = [&](action_select code) __attribute__((always_inline)) {
    for (int r = 0; r < NROWS; ++r) rows[r].shift(code);
  };

  for (const ActionDesc* a = desc.actions;; ++a) {
    action_select code = a->action;
    if (is_shift_code(code)) {
      shift_all(code);
      code = a->action2;
    }
    switch (code) {
      case PROC_sh_expdel1: shift_all(PRE_shift); [[fallthrough]];
      case PROC_expdel1: process(NVEC, true); break;
      case PROC_sh_expxdel1: shift_all(PRE_shift); [[fallthrough]];
      case PROC_expxdel1: process(a->extr_off, true); break;
      case PROC_expxdel2: process(a->extr_off - 64, true); break;
      case PROC_expxdel3: process(NVEC - a->extr_off, true); break;
      case PROC_nostore_expxdel1: process(a->extr_off, false); break;
      case PROC_nostore_expxdel2: process(a->extr_off - 64, false); break;
      case PROC_nostore_expxdel3: process(NVEC - a->extr_off, false); break;
      case LOOP:
        if (loops_left > 1) {
          group -= a->parms[0] * NVEC;
          a -= a->extr_off;  // the loop's ++a lands on the body's first action
        }
        --loops_left;
        break;
      case FINAL_store_full:
        for (int r = 0; r < NROWS; ++r) rows[r].store_pending();
        return;
      case FINAL_store_partial:
        for (int r = 0; r < NROWS; ++r) rows[r].store_pending_first(desc.dims.outwid % NVEC);
        return;
      default: break;
    }
  }
}

}  // namespace

template <InterpMode IMODE>
const action_select* row_exec2_zoom(const HScalerDesc* descp, const uint8_t* inp0,
                                    const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1) {
  if (!inp0) return nullptr;
  const uint8_t* in[2] = {inp0, inp1};
  uint8_t* out[2] = {outp0, outp1};
  if (outp1 != outp0)
    run_zoom_program<IMODE, 2>(*descp, in, out);
  else
    run_zoom_program<IMODE, 1>(*descp, in, out);
  return nullptr;
}

template const action_select* row_exec2_zoom<imode_BILIN>(const HScalerDesc*, const uint8_t*,
                                                          const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec2_zoom<imode_BILIN_X2>(const HScalerDesc*, const uint8_t*,
                                                             const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec2_zoom<imode_CUBIC>(const HScalerDesc*, const uint8_t*,
                                                          const uint8_t*, uint8_t*, uint8_t*);

LUMORA_KERNELS_END
}  // namespace zeb_scaler
