// Executors of unity programs: each row copied shifted by whole bytes, the
// ends padded or replicated.

#include <cstring>

#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_scaler.h"
#include "hscaler/zeb_util.h"
#include "utils/kernel_variant.h"

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

namespace {

using namespace actnHUnity;

template <InterpMode IMODE>
ZEB_INLINE Vect1024 vdel_first_to_all(Vect1024 v) {
  return IMODE == imode_BILIN_X2 ? vsplat_pair(v, 0) : vsplat_lane(v, 0);
}

template <InterpMode IMODE>
ZEB_INLINE Vect1024 vdel_lane_to_all(Vect1024 v, int n) {
  return IMODE == imode_BILIN_X2 ? vsplat_pair(v, n) : vsplat_lane(v, n);
}

template <InterpMode IMODE>
ZEB_INLINE Vect1024 vdel_last_to_all(Vect1024 v) {
  return vdel_lane_to_all<IMODE>(v, NVEC - 1);
}

// One row's window (prev, cur), pending output vector and pointers.
template <InterpMode IMODE>
class unity_row {
 public:
  unity_row(const HScalerDesc& desc, const uint8_t* in, uint8_t* out)
      : m_in(in),
        m_out(out),
        m_pad(vsplat(desc.edge_pad)),
        m_tail(desc.dims.inwid % NVEC),
        m_last_lane((desc.dims.inwid - 1) % NVEC),
        m_outwid(desc.dims.outwid) {
    const Vect1024 init =
        (desc.options & opts_EXTEND) ? vdel_first_to_all<IMODE>(vload(in)) : m_pad;
    m_prev = m_cur = m_pendout = init;
  }

  // Runs one code; returns true after a final store.
  ZEB_INLINE bool run(action_select code, const ActionDesc& a, bool first) {
    switch (code) {
      case PRE_shift:
        shift_in(vload(m_in), m_in);
        m_in += NVEC;
        break;
      case PRE_shift_partial:
        shift_in(vselect_below(vload(m_in), m_pad, m_tail));
        break;
      case PRE_shift_0:
        shift_in(m_pad);
        break;
      case PRE_shift_partial_rep: {
        const Vect1024 v = vload(m_in);
        shift_in(vselect_below(v, vdel_lane_to_all<IMODE>(v, m_last_lane), m_tail));
        break;
      }
      case PRE_shift_0_rep:
        shift_in(vdel_last_to_all<IMODE>(m_cur));
        break;
      case EXTRACT_nostore:
        m_pendout = extract(a.extr_off);
        break;
      case EXTRACT:
        for (int i = first ? a.parms[0] : 1; i > 0; --i) {
          store_pending();
          m_pendout = extract(a.extr_off);
        }
        break;
      case EXTRACT_shift:
        extract_shift(a.extr_off, a.parms[0]);
        break;
      case FINAL_store_full:
        vstore(m_out, m_pendout);
        return true;
      case FINAL_store_partial:
        vstore_first(m_out, m_pendout, m_outwid % NVEC);
        return true;
      default:
        break;
    }
    return false;
  }

 private:
  // src: where v was loaded from, or nullptr for a synthesised vector.
  ZEB_INLINE void shift_in(Vect1024 v, const uint8_t* src = nullptr) {
    m_prev = m_cur;
    m_cur = v;
    m_window_contiguous = src && m_cur_src && src == m_cur_src + NVEC;
    m_cur_src = src;
  }
  // bytes (a multiple of 128) from any address to a 128-aligned one: the
  // inline loop beats a library call for row-sized copies.
  static ZEB_INLINE void copy_to_aligned(uint8_t* out, const uint8_t* in, size_t bytes) {
    for (size_t i = 0; i < bytes; i += 32) {
      VChunk v;
      std::memcpy(&v, in + i, 32);
      vchunk_store(out + i, v);
    }
  }
  ZEB_INLINE void store_pending() {
    vstore(m_out, m_pendout);
    m_out += NVEC;
  }
  // When the window holds two consecutive input vectors, the extraction is
  // the 128 input bytes starting e bytes before the newest one.
  ZEB_INLINE Vect1024 extract(int e) const {
    return m_window_contiguous ? vload_unaligned(m_cur_src - e) : valign(m_prev, m_cur, e);
  }

  // n steps of: store, shift in the next whole input vector, extract. From
  // the second step on the window is contiguous, so the middle steps are a
  // straight copy from the input row.
  ZEB_INLINE void extract_shift(int e, int n) {
    store_pending();
    shift_in(vload(m_in), m_in);
    m_in += NVEC;
    m_pendout = extract(e);
    if (n < 2) return;
    store_pending();
    const size_t middle = static_cast<size_t>(n - 2) * NVEC;
    copy_to_aligned(m_out, m_in - e, middle);
    m_out += middle;
    m_in += middle;
    if (middle != 0) {
      m_cur = vload(m_in - NVEC);
      m_cur_src = m_in - NVEC;
    }
    shift_in(vload(m_in), m_in);
    m_in += NVEC;
    m_pendout = extract(e);
  }

  const uint8_t* m_in;
  uint8_t* m_out;
  const Vect1024 m_pad;
  const int m_tail;
  const int m_last_lane;
  const int m_outwid;
  Vect1024 m_prev;
  Vect1024 m_cur;
  Vect1024 m_pendout;
  const uint8_t* m_cur_src = nullptr;
  bool m_window_contiguous = false;
};

template <InterpMode IMODE>
void run_unity_program(const HScalerDesc& desc, const uint8_t* in, uint8_t* out) {
  unity_row<IMODE> row(desc, in, out);
  for (const ActionDesc* a = desc.actions;; ++a) {
    if (row.run(a->action, *a, true)) return;
    if (is_shift_code(a->action) && row.run(a->action2, *a, false)) return;
  }
}

}  // namespace

// Rows are independent: a pair is two walks of the program, a one-row call one.
template <InterpMode IMODE>
const action_select* row_exec2_unity(const HScalerDesc* descp, const uint8_t* inp0,
                                     const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1) {
  if (!inp0) return nullptr;
  run_unity_program<IMODE>(*descp, inp0, outp0);
  if (outp1 != outp0) run_unity_program<IMODE>(*descp, inp1, outp1);
  return nullptr;
}

template const action_select* row_exec2_unity<imode_BILIN>(const HScalerDesc*, const uint8_t*,
                                                           const uint8_t*, uint8_t*, uint8_t*);
template const action_select* row_exec2_unity<imode_BILIN_X2>(const HScalerDesc*, const uint8_t*,
                                                              const uint8_t*, uint8_t*, uint8_t*);

LUMORA_KERNELS_END
}  // namespace zeb_scaler
