#pragma once

#include <cstdint>

// Option flags of the 8-bit image scaler; OR-ed into one int.
enum zeb_scaler_options : uint16_t {
  opts_EXTEND = 1,          // samples outside the image replicate the nearest edge sample
  opts_PAD_80 = 2,          // padding value 0x80 instead of 0 (without opts_EXTEND)
  opts_CUBIC = 4,           // cubic instead of bilinear zoom
  opts_CENTER = 8,          // ignore the offsets: centre output on input
  opts_420CHROMA = 16,      // halve the horizontal centring offset
  opts_NOLOOP = 32,         // do not look for a repeating horizontal pattern
  opts_COMPLIANT = 64,      // no pattern, and ratios rounded to multiples of 1024
  opts_XINTERLEAVE2 = 128,  // rows hold two byte-interleaved channels
  opts_VFLIP = 256,         // write the output image bottom-up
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
[[nodiscard]] int zebScalerDirect(int in_width, int in_height, const uint8_t* in_img,
                                  unsigned int in_pitch, int out_width, int out_height,
                                  uint8_t* out_img, unsigned int out_pitch, const float* scales,
                                  int options, void* workbuf, unsigned int workbuf_len);

// zebScalerDirect, extended to derived shrinks beyond 16x on an axis. A call
// zebScalerDirect accepts is that call: same bytes, same codes. When an axis
// with a derived scale (scales null, or that axis's scale 0) shrinks by more
// than 16x and at most 256x, the plane is scaled in two passes through an
// intermediate plane of mid_w x mid_h (zebScalerStagedSize): pass 1 scales
// in -> mid with the caller's scales and options less opts_VFLIP, pass 2
// scales mid -> out with derived scales and the caller's options. Every other
// call returns the code zebScalerDirect gives.
//
// The intermediate plane (pitch mid_w rounded up to 128) lives in the work
// memory: the query returns its bytes plus the larger of the two passes'
// queries, and a 128-aligned buffer of that size keeps the call off the heap.
// Shorter work memory is completed from one aligned heap block.
[[nodiscard]] int zebScalerStaged(int in_width, int in_height, const uint8_t* in_img,
                                  unsigned int in_pitch, int out_width, int out_height,
                                  uint8_t* out_img, unsigned int out_pitch, const float* scales,
                                  int options, void* workbuf, unsigned int workbuf_len);

// The intermediate size of a two-pass zebScalerStaged call, per axis: with a
// derived scale and 16 x out < in <= 256 x out, out x 2^j for the smallest
// j >= 1 with in <= 16 x out x 2^j; otherwise out. True when some axis needs
// the intermediate; false (and mid = out) also when a size is outside 4 to
// 65535.
bool zebScalerStagedSize(int in_width, int in_height, int out_width, int out_height,
                         const float* scales, int* mid_width, int* mid_height);
