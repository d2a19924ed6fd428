#pragma once

#include <cstdint>

// Option flags of the 8-bit image scaler; OR-ed into one int.
enum zeb_scaler_options : uint16_t {
  opts_EXTEND = 1,         // samples outside the image replicate the nearest edge sample
  opts_PAD_80 = 2,         // padding value 0x80 instead of 0 (without opts_EXTEND)
  opts_CUBIC = 4,          // cubic instead of bilinear zoom
  opts_CENTER = 8,         // ignore the offsets: centre output on input
  opts_420CHROMA = 16,     // halve the horizontal centring offset
  opts_NOLOOP = 32,        // do not look for a repeating horizontal pattern
  opts_COMPLIANT = 64,     // no pattern, and ratios rounded to multiples of 1024
  opts_XINTERLEAVE2 = 128, // rows hold two byte-interleaved channels
  opts_VFLIP = 256,        // write the output image bottom-up
};

// Result codes of the scaler (query mode returns a byte count instead).
enum zeb_scaler_result : int8_t {
  res_OK = 0,
  res_BADMEMBUF = -1,
  res_BADSCALEPARM = -2,
  res_INTERNAL_ERR = -3,
  res_LOOP_ERR = -4,
};

// Scales one plane of 8-bit samples. With in_img == nullptr, returns the
// number of work-memory bytes a real call with the same geometry needs.
// scales, when given: {x_scale, y_scale, x_offset, y_offset}; a scale of 0
// derives the ratio from the sizes and centres that axis.
int zebScalerDirect(int in_width, int in_height, const uint8_t* in_img, unsigned int in_pitch,
                    int out_width, int out_height, uint8_t* out_img, unsigned int out_pitch,
                    const float* scales, int options, void* workbuf, unsigned int workbuf_len);
