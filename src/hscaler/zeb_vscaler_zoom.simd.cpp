// Vertical zoom: each output row blends 2 (bilinear) or 4 (cubic)
// horizontally scaled input rows, kept in a small ring of row buffers, with
// weights of its 6-bit phase.

#include <algorithm>
#include <cstring>

#include "hscaler/do_assert.h"
#include "hscaler/zeb_hscaler_internal.h"
#include "hscaler/zeb_rows_ahead.h"
#include "hscaler/zeb_vscaler.h"
#include "hscaler/zeb_vscaler_frame.h"
#include "hscaler/zeb_vscaler_utils.h"
#include "utils/kernel_variant.h"

namespace zeb_vscale_local {
LUMORA_KERNELS_BEGIN

using zeb_scaler::do_paired_mpy;
using zeb_scaler::do_paired_mpyacc;
using zeb_scaler::negate_round_sat;
using zeb_scaler::round_shift6;
using zeb_scaler::Vect256;
using zeb_scaler::VectPairs;
using zeb_scaler::vsplat_pair_weights;

namespace {

constexpr int CHUNKS = NVEC / 32;

// One vector (at byte x) of every output row from the same NTAPS input rows,
// each output row with its own weight pairs (two pairs per row for 4 taps).
template <int NTAPS, int NROWS>
ZEB_INLINE void blend_vector(int x, const uint8_t* const* in, const VectPairs (&wts)[NROWS][2],
                             uint8_t* const* out) {
  for (int c = 0; c < CHUNKS; ++c) {
    Vect256 v[NTAPS];
    for (int t = 0; t < NTAPS; ++t) v[t] = zeb_scaler::vchunk_load(in[t] + x + 32 * c);
    for (int r = 0; r < NROWS; ++r) {
      Vect256 res;
      if constexpr (NTAPS == 4)
        res = negate_round_sat(
            do_paired_mpyacc(do_paired_mpy(v[0], v[1], wts[r][0]), v[2], v[3], wts[r][1]));
      else
        res = round_shift6(do_paired_mpy(v[0], v[1], wts[r][0]));
      zeb_scaler::vchunk_store(out[r] + 32 * c, res);
    }
  }
}

// width bytes of each output row: whole vectors, the last one through a
// scratch vector so that nothing past width is written.
template <int NTAPS, int NROWS>
void blend_rows(int width, const uint8_t* const* in, const VectPairs (&wts)[NROWS][2],
                uint8_t* const* out) {
  const int whole = width & ~(NVEC - 1);
  for (int x = 0; x < whole; x += NVEC) {
    uint8_t* o[NROWS];
    for (int r = 0; r < NROWS; ++r) o[r] = out[r] + x;
    blend_vector<NTAPS, NROWS>(x, in, wts, o);
  }
  if (whole == width) return;
  alignas(NVEC) uint8_t tail[NROWS][NVEC];
  uint8_t* o[NROWS];
  for (int r = 0; r < NROWS; ++r) o[r] = tail[r];
  blend_vector<NTAPS, NROWS>(whole, in, wts, o);
  for (int r = 0; r < NROWS; ++r) std::memcpy(out[r] + whole, tail[r], width - whole);
}

// Weight pair (64 - f, f) of a bilinear phase.
VectPairs bilinear_weights(int phase) {
  return vsplat_pair_weights(static_cast<uint16_t>((64 - phase) | (phase << 8)));
}

}  // namespace

void vscale_one_row_2tap(int width, int phase, const uint8_t* inp0, const uint8_t* inp1,
                         uint8_t* outp) {
  const uint8_t* in[2] = {inp0, inp1};
  const VectPairs wts[1][2] = {{bilinear_weights(phase), {}}};
  blend_rows<2, 1>(width, in, wts, &outp);
}

void vscale_two_row_2tap(int width, int phase0, int phase1, const uint8_t* inp0,
                         const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1) {
  const uint8_t* in[2] = {inp0, inp1};
  const VectPairs wts[2][2] = {{bilinear_weights(phase0), {}}, {bilinear_weights(phase1), {}}};
  uint8_t* out[2] = {outp0, outp1};
  blend_rows<2, 2>(width, in, wts, out);
}

void vscale_one_row_4tap(int width, uint32_t weights, const uint8_t* inp0, const uint8_t* inp1,
                         const uint8_t* inp2, const uint8_t* inp3, uint8_t* outp) {
  const uint8_t* in[4] = {inp0, inp1, inp2, inp3};
  const VectPairs wts[1][2] = {{vsplat_pair_weights(static_cast<uint16_t>(weights)),
                                vsplat_pair_weights(static_cast<uint16_t>(weights >> 16))}};
  blend_rows<4, 1>(width, in, wts, &outp);
}

void vscale_two_row_4tap(int width, uint32_t weightsA, uint32_t weightsB, const uint8_t* inp0,
                         const uint8_t* inp1, const uint8_t* inp2, const uint8_t* inp3,
                         uint8_t* outpA, uint8_t* outpB) {
  const uint8_t* in[4] = {inp0, inp1, inp2, inp3};
  const VectPairs wts[2][2] = {{vsplat_pair_weights(static_cast<uint16_t>(weightsA)),
                                vsplat_pair_weights(static_cast<uint16_t>(weightsA >> 16))},
                               {vsplat_pair_weights(static_cast<uint16_t>(weightsB)),
                                vsplat_pair_weights(static_cast<uint16_t>(weightsB >> 16))}};
  uint8_t* out[2] = {outpA, outpB};
  blend_rows<4, 2>(width, in, wts, out);
}

LUMORA_KERNELS_END
}  // namespace zeb_vscale_local

namespace zeb_scaler {
LUMORA_KERNELS_BEGIN

namespace {

using zeb_vscale_local::fetch_ahead;
using zeb_vscale_local::rows_ahead;
using zeb_vscale_local::vec_copy;
using zeb_vscale_local::vec_copy_with_endmask;
using zeb_vscale_local::vec_fillh;

constexpr int FRACBITS = 22;

int64_t get_integer_part(int64_t phase) { return phase >> FRACBITS; }
int get_frac_phase(int64_t phase) { return static_cast<int>((phase >> 16) & 63); }

uint32_t get_cubic_wts(int64_t phs) {
  uint32_t w = 0;
  std::memcpy(&w, CubicScaleCoeffs[get_frac_phase(phs)], sizeof w);
  return w;
}

// What distinguishes the two filters.
template <int NTAPS>
struct vzoom_traits;
template <>
struct vzoom_traits<2> {
  static constexpr int NBUF = 4;
  static constexpr int MIN_ROWS = 2;
  static constexpr int FIRST_TAP = 0;    // baserow relative to the position's integer part
  static constexpr int TOP_ONLY = -2;    // baserow at or above which the row is the top fill
  static constexpr int BOTTOM_FROM = 0;  // iheight + this: baserow from which it is the bottom fill
  static constexpr int COPY_TAP = 0;     // the tap a phase of 0 copies
};
template <>
struct vzoom_traits<4> {
  static constexpr int NBUF = 6;
  static constexpr int MIN_ROWS = 4;
  static constexpr int FIRST_TAP = -1;
  static constexpr int TOP_ONLY = -3;
  static constexpr int BOTTOM_FROM = -1;
  static constexpr int COPY_TAP = 1;
};

// The ring of horizontally scaled rows. Row i (the top fill for i < 0, the
// bottom fill for i >= iheight once the input is exhausted) is at ring
// position cur_bufpos + (i - cur_inrow) modulo NBUF.
template <int NTAPS>
class vzoom_ring {
  using traits = vzoom_traits<NTAPS>;

 public:
  vzoom_ring(const vscaler_frame& frame, uint8_t* workbuf, unsigned int pitch)
      : m_frame(frame),
        m_iheight(frame.in_height()),
        m_outwid_padded(
            static_cast<int>(round_up_to_mulNVEC(static_cast<unsigned int>(frame.out_width())))) {
    for (int k = 0; k < traits::NBUF; ++k) m_tbuf_ptrs[k] = workbuf + size_t{pitch} * k;
  }

  // Scales rows first .. first + MIN_ROWS - 1 into buffers 1 ..; buffer 0
  // is the top fill, which only a ring started at row 0 reads.
  void start(int64_t first) {
    for (int k = 0; k < traits::MIN_ROWS; k += 2)
      m_frame.run_rows(m_frame.in_row(first + k), m_frame.in_row(first + k + 1), m_tbuf_ptrs[k + 1],
                       m_tbuf_ptrs[k + 2]);
    if (m_frame.extend())
      vec_copy(m_tbuf_ptrs[0], m_tbuf_ptrs[1], m_outwid_padded);
    else
      vec_fillh(m_tbuf_ptrs[0], m_frame.padval(), m_outwid_padded);
    m_cur_inrow = first - 2;
    m_rows_loaded = first + traits::MIN_ROWS;
    m_cur_bufpos = traits::MIN_ROWS + 1;
  }

  // Scales input rows until rows 0 .. rows - 1 are in the ring; false (and
  // the bottom fill set up) when the input ends first.
  bool load_until(int64_t rows) {
    while (rows > m_rows_loaded) {
      if (m_rows_loaded == m_iheight) {
        enter_bottom();
        return false;
      }
      const int n = m_iheight - m_rows_loaded >= 2 ? 2 : 1;
      fetch_rows_ahead(n);
      const uint8_t* in = m_frame.in_row(m_rows_loaded);
      uint8_t* out0 = m_tbuf_ptrs[m_cur_bufpos];
      if (n == 2)
        m_frame.run_rows(in, m_frame.in_row(m_rows_loaded + 1), out0,
                         m_tbuf_ptrs[(m_cur_bufpos + 1) % traits::NBUF]);
      else
        m_frame.run_row(in, out0);
      m_cur_bufpos = (m_cur_bufpos + n) % traits::NBUF;
      m_cur_inrow += n;
      m_rows_loaded += n;
    }
    return true;
  }

  const uint8_t* row(int64_t i) const {
    const int64_t clamped = i < -1 ? -1 : i > m_iheight ? m_iheight : i;
    const int64_t pos = m_cur_bufpos + (clamped - m_cur_inrow);
    do_assert(pos >= 0);
    return m_tbuf_ptrs[pos % traits::NBUF];
  }

 private:
  // A zoom reads fewer input rows than it writes output rows, so the rows
  // `lead` on are well ahead of their turn; fetched whole (over the width
  // the horizontal pass reads), they arrive while this pair is scaled.
  static constexpr int lead = 8;
  void fetch_rows_ahead(int n) const {
    rows_ahead a;
    for (int64_t k = std::max<int64_t>(m_rows_loaded + lead, 0);
         k < m_rows_loaded + lead + n && k < m_iheight; ++k)
      a.rows[a.count++] = m_frame.in_row(k);
    fetch_ahead(a, 0, static_cast<int>(round_up_to_mulNVEC(m_frame.desc().get_full_input_width())));
  }

  // The oldest ring position becomes the bottom fill: the last input row
  // itself with replication, else a padding row.
  void enter_bottom() {
    if (m_frame.extend())
      m_tbuf_ptrs[m_cur_bufpos] = m_tbuf_ptrs[(m_cur_bufpos + traits::NBUF - 1) % traits::NBUF];
    else
      vec_fillh(m_tbuf_ptrs[m_cur_bufpos], m_frame.padval(), m_outwid_padded);
  }

  const vscaler_frame& m_frame;
  const int64_t m_iheight;
  const int m_outwid_padded;
  uint8_t* m_tbuf_ptrs[traits::NBUF];
  int64_t m_cur_inrow = 0;
  int64_t m_rows_loaded = 0;
  int m_cur_bufpos = 0;
};

template <int NTAPS>
void blend_one(int width, int64_t phase, const vzoom_ring<NTAPS>& ring, int64_t baserow,
               uint8_t* out) {
  if constexpr (NTAPS == 4)
    zeb_vscale_local::vscale_one_row_4tap(width, get_cubic_wts(phase), ring.row(baserow),
                                          ring.row(baserow + 1), ring.row(baserow + 2),
                                          ring.row(baserow + 3), out);
  else
    zeb_vscale_local::vscale_one_row_2tap(width, get_frac_phase(phase), ring.row(baserow),
                                          ring.row(baserow + 1), out);
}

template <int NTAPS>
void blend_two(int width, int64_t phase0, int64_t phase1, const vzoom_ring<NTAPS>& ring,
               int64_t baserow, uint8_t* out0, uint8_t* out1) {
  if constexpr (NTAPS == 4)
    zeb_vscale_local::vscale_two_row_4tap(width, get_cubic_wts(phase0), get_cubic_wts(phase1),
                                          ring.row(baserow), ring.row(baserow + 1),
                                          ring.row(baserow + 2), ring.row(baserow + 3), out0, out1);
  else
    zeb_vscale_local::vscale_two_row_2tap(width, get_frac_phase(phase0), get_frac_phase(phase1),
                                          ring.row(baserow), ring.row(baserow + 1), out0, out1);
}

template <int NTAPS>
int do_vzoom(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf) {
  using traits = vzoom_traits<NTAPS>;
  const HScalerDesc& desc = *parms.cdesc_hscaler;
  const unsigned int outwid_mempitch = desc.get_full_mem_out_width();
  const int iheight = parms.vdims.inwid;
  if (parms.workbuf_len < uint64_t{traits::NBUF} * outwid_mempitch) return res_BADMEMBUF;
  if (iheight < traits::MIN_ROWS) return res_BADMEMBUF;
  if (desc.length == 0) return res_BADMEMBUF;
  const uint64_t scale_frac = ((parms.vdims.scale_frac >> 9) + 1) >> 1;
  if (scale_frac > (uint64_t{1} << FRACBITS) || scale_frac < (uint64_t{1} << 14))
    return res_BADMEMBUF;

  vscaler_frame frame(parms);
  int64_t range0 = 0;
  int64_t range1 = 0;
  if (!frame.select_range(vrange, 2, range0, range1)) return res_INTERNAL_ERR;
  const int64_t oheight = range1 - range0;
  const auto step = static_cast<int64_t>(scale_frac);
  // The half sixty-fourth rounds each row's phase to the nearest sixty-fourth.
  const int64_t phase0 = (parms.vdims.leftphase_frac >> 10) + step * range0 + (1 << 15);
  const int width = frame.out_width();

  // The ring starts at the first row the range reads: a band low in the
  // image scales none of the rows above it.
  vzoom_ring<NTAPS> ring(frame, workbuf, outwid_mempitch);
  ring.start(std::clamp<int64_t>(get_integer_part(phase0) + traits::FIRST_TAP, 0,
                                 iheight - traits::MIN_ROWS));
  bool in_bottom = false;
  for (int64_t orow = 0; orow < oheight;) {
    const int64_t phase = phase0 + orow * step;
    const int64_t baserow = get_integer_part(phase) + traits::FIRST_TAP;
    uint8_t* out = frame.out_row(orow);
    if (baserow <= traits::TOP_ONLY) {
      vec_copy_with_endmask(out, ring.row(-1), width);
      ++orow;
      continue;
    }
    if (!in_bottom) in_bottom = !ring.load_until(baserow + NTAPS);
    if (in_bottom && baserow >= iheight + traits::BOTTOM_FROM) {
      vec_copy_with_endmask(out, ring.row(iheight), width);
      ++orow;
      continue;
    }
    if (get_frac_phase(phase) == 0) {
      vec_copy_with_endmask(out, ring.row(baserow + traits::COPY_TAP), width);
      ++orow;
      continue;
    }
    const int64_t next_phase = phase + step;
    if (orow + 1 < oheight && get_integer_part(next_phase) + traits::FIRST_TAP == baserow) {
      blend_two<NTAPS>(width, phase, next_phase, ring, baserow, out, frame.out_row(orow + 1));
      orow += 2;
    } else {
      blend_one<NTAPS>(width, phase, ring, baserow, out);
      ++orow;
    }
  }
  return res_OK;
}

}  // namespace

int do_vzoom_bilinear(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf) {
  return do_vzoom<2>(parms, vrange, workbuf);
}

int do_vzoom_cubic(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf) {
  return do_vzoom<4>(parms, vrange, workbuf);
}

LUMORA_KERNELS_END
}  // namespace zeb_scaler
