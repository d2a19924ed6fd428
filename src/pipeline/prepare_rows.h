#pragma once

// The routes of the formats read from their rows band by band
// (format_route::rgb_rows and yuv_rows, and 4:2:0 planes the scaler cannot
// read in place), with no copy of the frame:
// - RGB and grey: the planes the rows make, scaled as the planar path
//   scales three planes (stretch, fill's window, fit's content placed and
//   padded) to the pre-rotation size; grey scales one plane, used for R, G
//   and B.
// - YUV: Y scaled to the size the 4:2:0 route scales to, the chroma to its
//   share of that size (4:2:0 and 4:2:2: half width, with opts_420CHROMA;
//   4:2:0 pairs also with opts_XINTERLEAVE2; 4:4:4: the full size, no
//   chroma flag), converted, then through prepare_planes for the mode.
// Every scaling is zebScalerBanded's, whose bytes are zebScalerStaged's.

#include "hscaler/zeb_scaler_bands.h"
#include "pipeline/pixel_formats.h"
#include "pipeline/prepare_input.h"

namespace Lumora {

// The rows of an RGB frame of width() x height() as the band driver reads
// a window of it: planes() planes, 3, or 1 used for R, G and B (grey).
class rgb_row_source {
 public:
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int planes() const = 0;
  // The window's rows; the source stays valid until the next call.
  virtual zeb_scaler::band_source window(const scale_window& from) = 0;

 protected:
  ~rgb_row_source() = default;
};

// The RGB route from a source: every scaler query, and the planes the
// processor receives (the pre-rotation size: it scales them 1:1).
pipeline_result plan_rgb_source(rgb_row_source& in, const pipeline_settings& s);
pipeline_result prepare_rgb_source(rgb_row_source& in, const pipeline_settings& s,
                                   prepare_buffers& b, planar_frame& out);

// Every scaler query of the route, and the processor's input size.
pipeline_result plan_rows_route(const frame_view& in, const format_descriptor& d,
                                const pipeline_settings& s, int& plan_w, int& plan_h);

// The planes the processor receives.
pipeline_result prepare_rows(const frame_view& in, const format_descriptor& d,
                             const pipeline_settings& s, prepare_buffers& b, planar_frame& out);

}  // namespace Lumora
