#pragma once

// Every pixel format a view can describe, as data: the planes a view of it
// has and how big their rows are, and how each plane the scalers work on is
// read from the view's rows. One reader (format_rows.h) serves every entry.

#include <cstddef>
#include <cstdint>

#include "pipeline/pipeline.h"

namespace Lumora {

// The route a format takes to the processor.
enum class format_route : uint8_t {
  rgb_planes,  // three planes, read in place or copied (rgb_planar)
  rgb888,      // R, G, B triples, scaled from the rows or copied (rgb888)
  yuv420,      // 4:2:0 planes read in place (nv12, i420; yv12 as i420), else as yuv_rows
  rgb_rows,    // RGB (or grey) read from the rows band by band, then scaled
  yuv_rows,    // Y, U, V read from the rows band by band, scaled, converted
  bayer,       // raw samples demosaicked band by band, then scaled as RGB
};

enum class chroma_kind : uint8_t { none, c420, c422, c444 };

// How one row of a plane the scalers work on is made from a row of the
// view: bytes taken whole, every 2nd / 3rd / 4th byte from `offset`, the
// bytes of each pair swapped, or 16-bit little-endian words reduced to 8
// bits, v8 = min(255, (v10 + 2) >> 2), with v10 the word's top ten bits
// (high10) or its low ten (low10); the other bits are ignored.
enum class row_op : uint8_t { copy, every2, every3, every4, swap_pairs, high10, low10 };

struct plane_read {
  uint8_t plane;   // the view's plane
  uint8_t offset;  // byte of the first sample in the row
  row_op op;
};

// A row of view plane k holds `unit_bytes` bytes per pixel (or, with
// `half_width`, per pair of pixels: ceil(width / 2) units); with
// `half_height` the plane has ceil(height / 2) rows.
struct plane_geometry {
  uint8_t unit_bytes;
  bool half_width;
  bool half_height;
};

struct format_descriptor {
  pixel_format format;
  const char* name;  // as the front ends spell it
  format_route route;
  chroma_kind chroma;
  uint8_t planes;  // planes of the view
  plane_geometry geometry[3];
  // rgb_rows: R, G, B (grey: one plane, used for all three). yuv_rows (and
  // yuv420 views not read in place): Y, then the chroma: U and V, or one
  // plane of U, V pairs (4:2:0 only).
  uint8_t luma_reads;
  uint8_t chroma_reads;
  plane_read reads[3];
};

// The descriptor of a format; null for a value outside the enumeration.
const format_descriptor* describe_format(pixel_format f);

}  // namespace Lumora
