#pragma once

// One plane scaled to a network's input size in one of three modes: stretch
// (each axis on its own), fit (letterbox: aspect kept, padding around) and
// fill (centre crop: aspect kept, the excess cut off). Each mode is a
// composition of a crop, a zebScalerStaged stretch and padding, so every mode
// reaches shrinks of 256x.

#include <cstdint>

namespace Lumora {

enum class scale_mode { stretch, fit, fill };

// The samples of a fit output outside the content: 0, 0x80, or the nearest
// content sample.
enum class pad_mode { zero, gray, extend };

struct scale_window {
  int x;
  int y;
  int width;
  int height;
};

// The rectangle a mode works on, with gx = (float)out_w / in_w and
// gy = (float)out_h / in_h in single precision:
// - stretch: the whole output;
// - fit: the content in the output; g = min(gx, gy), width =
//   min(out_w, floor(in_w * g + 0.5)) (height likewise, products in double),
//   placed at ((out_w - width) / 2, (out_h - height) / 2);
// - fill: the crop of the input; g = max(gx, gy), width =
//   min(in_w, floor(out_w / g + 0.5)) (height likewise, quotients in double),
//   at ((in_w - width) / 2, (in_h - height) / 2).
// res_OK, or res_BADSCALEPARM (window untouched) when a size is outside 4 to
// 65535 or a side of the rectangle is below 4.
[[nodiscard]] int scale_mode_window(int in_width, int in_height, int out_width, int out_height,
                                    scale_mode mode, scale_window& window);

// Every sample of the out_w x out_h plane outside the window c: the pad
// value, or with pad_mode::extend the nearest sample of the window (the
// padding of a fit, for callers that scale the content themselves).
void pad_outside_window(uint8_t* out, unsigned int pitch, int out_w, int out_h,
                        const scale_window& c, pad_mode pad);

// Scales one plane in `mode`. A fill window off the 128-byte grid is read in
// place through the band driver (a few rows at a time, no copy of the
// window). The stretch inside is zebScalerStaged with
// derived scales and `options`: for stretch from the whole input to the whole
// output; for fit from the whole input to the content window, every output
// sample outside it being the pad; for fill from the crop window to the whole
// output. The pad applies to fit only and is not a scaler option.
//
// Buffers and pitches follow the scaler's rules: 128-byte aligned planes,
// pitches multiples of 128 covering the width (and below 2^31); input rows are read
// up to their width rounded up to 128, exactly out_width bytes are written
// per output row.
//
// With in_img == nullptr returns the work-memory bytes a real call needs; a
// 128-aligned buffer of that size keeps the call off the heap. Results:
// res_OK; res_BADSCALEPARM for the sizes scale_mode_window refuses, for
// opts_XINTERLEAVE2 in fit and fill (a window would split sample pairs) and
// for stretches zebScalerStaged refuses; res_BADMEMBUF for misaligned planes
// or bad pitches, or when heap memory cannot be had. A refused call writes
// nothing; a scaler failure after writing began may leave the output partly
// written.
[[nodiscard]] int scale_plane_mode(int in_width, int in_height, const uint8_t* in_img,
                                   unsigned int in_pitch, int out_width, int out_height,
                                   uint8_t* out_img, unsigned int out_pitch, scale_mode mode,
                                   pad_mode pad, int options, void* workbuf,
                                   unsigned int workbuf_len);

}  // namespace Lumora
