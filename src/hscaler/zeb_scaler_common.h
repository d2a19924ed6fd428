#pragma once

#include <cstdint>

namespace zeb_scaler {

// One axis of a scaling job in 32.32 fixed point; input sample k is centred
// at position k.
struct scaler_dimensions {
  int inwid;               // input size of the axis
  int outwid;              // output size
  float scale;             // magnification output/input
  float leftphase;         // position of output sample 0 (caller's or centred)
  uint64_t scale_frac;     // input samples per output sample (2^32 = unity)
  int64_t leftphase_frac;  // centre of output sample 0, a multiple of 1024 after analysis
};

// The horizontal axis, with a repeating pattern: inrep input samples map onto
// outrep output samples with identical phases, gcd times across the row.
struct hscaler_dimensions : public scaler_dimensions {
  uint16_t gcd;
  uint16_t inrep;
  uint16_t outrep;
};

// Crops of an axis that is a 1:1 copy shifted by whole samples.
struct unity_gain_parms {
  int left_crop;   // input samples skipped before output 0 (negative: output before the input)
  int right_crop;  // input samples dropped at the end (negative: output past the input)
  int phase;       // always 0
};

int analyzeHScale(hscaler_dimensions& result, int inwid, int outwid, float scale, float leftphase,
                  int options);
int analyzeVScale(scaler_dimensions& result, int inwid, int outwid, float scale, float leftphase,
                  int options);
bool checkIfUnity(const scaler_dimensions& dims, unity_gain_parms* uparms, int options);

// Greatest common divisor of two positive ints (1 when either is at most 1).
int gcd(int a, int b);

// 2^64 / f_in to within one half: the 32.32 reciprocal of a 32.32 ratio above 1.
uint64_t find_f32_reciprocal(uint64_t f_in);

// ---- Horizontal shrink filter ----

// Tap weights of the K-tap tent filter of a horizontal shrink by r = ratio
// (1 < r < 2.75), 7-bit fixed point, each phase summing to 128.
struct hshrink_coeffs {
  int k;             // taps per output: 3, 4 or 5
  uint32_t inv_rat;  // 1/r, 0.32
  int64_t pbias;     // 32.32 from an output's centre to its first tap, less half a phase step
  // K = 3, 4: 64 phases, tap t of phase p at 64 t + p; K = 5: 32 phases at 32 t + p.
  alignas(128) uint8_t coefftab[256];
};

// res_OK, or res_INTERNAL_ERR for a ratio outside (1, 2.75).
int setupHShrink(hshrink_coeffs& hsc, uint64_t ratio_frac);

// ---- Vertical shrink phase bookkeeping ----

// Cumulative weight table W of an output row's kernel for a shrink with
// rscale output rows per input row (0.32): W[0..63] covers the first half
// of the row's two-row window, W[64..127] the second. 0, or -1 when
// rscale > 2^32.
int make_cumul_wts_for_shrink(uint64_t rscale, int unity, int16_t* output);

// The table of a vertical shrink of dims (output rows per input row its
// reciprocal); 0, or res_BADSCALEPARM when the axis is not a shrink.
int make_vshrink_weights(const scaler_dimensions& dims, int16_t* table);

// Position and weights of the vertical shrink's walk over the input rows.
struct vshrink_2phase_scaler_basevars {
  int m_inrow_count;   // next input row (rows at or past the height stand below the image)
  int m_outrow_count;  // O: the current position lies between output rows O and O + 1
  uint32_t m_ratio;    // output rows per input row, 0.32
  int64_t m_phsacc;    // centre of input row m_inrow_count, in output rows (32.32)
  int16_t m_acc0_wt;   // weight already given to the row in accumulator 0
  int16_t m_acc1_wt;   // weight already given to the row in accumulator 1

  // 0, or res_BADSCALEPARM when the axis is not a shrink. first_row is the
  // first output row of the run. wtable receives the weight table: a copy
  // of `weights` (made for dims by make_vshrink_weights) or, null, made.
  int init(const scaler_dimensions& dims, int16_t* wtable, int first_row,
           const int16_t* weights = nullptr);
};

class vshrink_2phase_scaler_base : private vshrink_2phase_scaler_basevars {
 public:
  int init(const scaler_dimensions& dims, int first_row, const int16_t* weights = nullptr) {
    return vshrink_2phase_scaler_basevars::init(dims, m_wtable, first_row, weights);
  }

  // The weights of all rows above the image taken together.
  void get_initial_wts(int& wt0, int& wt1) const {
    if (m_outrow_count >= 0) {
      wt0 = m_acc0_wt;
      wt1 = m_acc1_wt;
    } else {
      wt0 = m_acc1_wt;
      wt1 = 0;
    }
  }

  // Advances by one input row: its weights for acc0 (output row O, or row 0
  // while O < 0) and acc1 (row O + 1); true when it completes row O.
  bool proc_input_row(int& wt0, int& wt1) {
    const int o = m_outrow_count;
    const int ph = static_cast<int>((m_phsacc >> 26) & 63);
    m_phsacc += m_ratio;
    m_inrow_count += 1;
    const auto now = static_cast<int32_t>(static_cast<uint64_t>(m_phsacc) >> 32);
    const bool crossed = now > o;
    bool gen_out = false;
    if (o >= 0) {
      wt0 = m_wtable[64 + ph] - m_acc0_wt;
      wt1 = m_wtable[ph] - m_acc1_wt;
      m_acc0_wt = crossed ? m_wtable[ph] : m_wtable[64 + ph];
      gen_out = crossed;
    } else {
      wt0 = m_wtable[ph] - m_acc1_wt;
      wt1 = 0;
      if (crossed) m_acc0_wt = m_wtable[ph];
    }
    m_acc1_wt = crossed ? 0 : m_wtable[ph];
    m_outrow_count = now;
    return gen_out;
  }

  int get_outrow_count() const { return m_outrow_count; }
  int get_inrow_count() const { return m_inrow_count; }

 private:
  int16_t m_wtable[128];
};

}  // namespace zeb_scaler
