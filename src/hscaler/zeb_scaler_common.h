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
  int k;            // taps per output: 3, 4 or 5
  uint32_t inv_rat;  // 1/r, 0.32
  int64_t pbias;     // 32.32 from an output's centre to its first tap, less half a phase step
  // K = 3, 4: 64 phases, tap t of phase p at 64 t + p; K = 5: 32 phases at 32 t + p.
  alignas(128) uint8_t coefftab[256];
};

// res_OK, or res_INTERNAL_ERR for a ratio outside (1, 2.75).
int setupHShrink(hshrink_coeffs& hsc, uint64_t ratio_frac);

}  // namespace zeb_scaler
