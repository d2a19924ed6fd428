/*
 * Holds one constant table with a row for each pixel format and answers questions about formats by
 * looking them up in it. A format's enumeration value is its index in the table, so
 * describe_format is a bounds check and an array access, and the queries for name, plane count,
 * row bytes and row count build on it. Name lookup and the list of names walk the table instead.
 * The table is fixed at compile time; the joined list of names is the one thing built at run time.
 */
#include "pipeline/pixel_formats.h"

#include <cstring>
#include <string>

namespace Lumora {

namespace {

using pf = pixel_format;
using fr = format_route;
using ck = chroma_kind;
using op = row_op;

// Bytes per unit, then whether width and height are halved, rounding up. For a 5 x 5 frame, PAIRS
// gives rows of 2 * 3 = 6 bytes and 3 rows, while GROUPS4 gives rows of 4 * 3 = 12 bytes and all 5
// rows.
constexpr plane_geometry FULL{1, false, false};
constexpr plane_geometry FULL16{2, false, false};
constexpr plane_geometry HALF{1, true, false};
constexpr plane_geometry QUARTER{1, true, true};
constexpr plane_geometry QUARTER16{2, true, true};
constexpr plane_geometry PAIRS{2, true, true};
constexpr plane_geometry PAIRS16{4, true, true};
constexpr plane_geometry BYTES3{3, false, false};
constexpr plane_geometry BYTES4{4, false, false};
constexpr plane_geometry GROUPS4{4, true, false};

// An RGB format of 3 or 4 bytes per pixel, R, G and B at bytes r, g, b
// (rgb888 itself takes these reads for strides of no whole pixels).
constexpr format_descriptor packed(pf f, const char* name, uint8_t r, uint8_t g, uint8_t b,
                                   bool four) {
  // The step between samples must equal the pixel's size in bytes, so both follow from `four`. For
  // argb, red starts at byte 1 with every4, so pixel 2 has its red at byte 1 + 2 * 4 = 9.
  const op o = four ? op::every4 : op::every3;
  return {f,        name, f == pf::rgb888 ? fr::rgb888 : fr::rgb_rows,
          ck::none, 1,    {four ? BYTES4 : BYTES3},
          3,        0,    {{0, r, o}, {0, g, o}, {0, b, o}}};
}

// A Bayer format: one plane, its row bytes those of 8-bit samples (the
// view's bits and packing give the others).
constexpr format_descriptor raw(pf f, const char* name) {
  return {f, name, fr::bayer, ck::none, 1, {FULL}, 0, 0, {}};
}

// Rows must follow the enumeration's order. luma_reads plus chroma_reads is the number of entries
// filled in reads, and is 0 for rgbp and Bayer, which list none. Chroma reads go U then V whatever
// the memory order: yv12 reads plane 2 before plane 1, and nv21 swaps each pair. In yuyv, luma
// takes bytes 0, 2, 4, while U takes 1, 5 and V takes 3, 7.
constexpr format_descriptor FORMATS[] = {
    {pf::rgb_planar, "rgbp", fr::rgb_planes, ck::none, 3, {FULL, FULL, FULL}, 0, 0, {}},
    packed(pf::rgb888, "rgb", 0, 1, 2, false),
    {pf::nv12,
     "nv12",
     fr::yuv420,
     ck::c420,
     2,
     {FULL, PAIRS},
     1,
     1,
     {{0, 0, op::copy}, {1, 0, op::copy}}},
    {pf::i420,
     "i420",
     fr::yuv420,
     ck::c420,
     3,
     {FULL, QUARTER, QUARTER},
     1,
     2,
     {{0, 0, op::copy}, {1, 0, op::copy}, {2, 0, op::copy}}},
    packed(pf::bgr, "bgr", 2, 1, 0, false),
    packed(pf::rgba, "rgba", 0, 1, 2, true),
    packed(pf::bgra, "bgra", 2, 1, 0, true),
    packed(pf::argb, "argb", 1, 2, 3, true),
    packed(pf::abgr, "abgr", 3, 2, 1, true),
    packed(pf::rgbx, "rgbx", 0, 1, 2, true),
    packed(pf::bgrx, "bgrx", 2, 1, 0, true),
    packed(pf::xrgb, "xrgb", 1, 2, 3, true),
    packed(pf::xbgr, "xbgr", 3, 2, 1, true),
    {pf::gray, "gray", fr::rgb_rows, ck::none, 1, {FULL}, 1, 0, {{0, 0, op::copy}}},
    {pf::nv21,
     "nv21",
     fr::yuv_rows,
     ck::c420,
     2,
     {FULL, PAIRS},
     1,
     1,
     {{0, 0, op::copy}, {1, 0, op::swap_pairs}}},
    {pf::yv12,
     "yv12",
     fr::yuv420,
     ck::c420,
     3,
     {FULL, QUARTER, QUARTER},
     1,
     2,
     {{0, 0, op::copy}, {2, 0, op::copy}, {1, 0, op::copy}}},
    {pf::i422,
     "i422",
     fr::yuv_rows,
     ck::c422,
     3,
     {FULL, HALF, HALF},
     1,
     2,
     {{0, 0, op::copy}, {1, 0, op::copy}, {2, 0, op::copy}}},
    {pf::yuyv,
     "yuyv",
     fr::yuv_rows,
     ck::c422,
     1,
     {GROUPS4},
     1,
     2,
     {{0, 0, op::every2}, {0, 1, op::every4}, {0, 3, op::every4}}},
    {pf::uyvy,
     "uyvy",
     fr::yuv_rows,
     ck::c422,
     1,
     {GROUPS4},
     1,
     2,
     {{0, 1, op::every2}, {0, 0, op::every4}, {0, 2, op::every4}}},
    {pf::i444,
     "i444",
     fr::yuv_rows,
     ck::c444,
     3,
     {FULL, FULL, FULL},
     1,
     2,
     {{0, 0, op::copy}, {1, 0, op::copy}, {2, 0, op::copy}}},
    {pf::p010,
     "p010",
     fr::yuv_rows,
     ck::c420,
     2,
     {FULL16, PAIRS16},
     1,
     1,
     {{0, 0, op::high10}, {1, 0, op::high10}}},
    {pf::i010,
     "i010",
     fr::yuv_rows,
     ck::c420,
     3,
     {FULL16, QUARTER16, QUARTER16},
     1,
     2,
     {{0, 0, op::low10}, {1, 0, op::low10}, {2, 0, op::low10}}},
    {pf::i444_10,
     "i444_10",
     fr::yuv_rows,
     ck::c444,
     3,
     {FULL16, FULL16, FULL16},
     1,
     2,
     {{0, 0, op::low10}, {1, 0, op::low10}, {2, 0, op::low10}}},
    raw(pf::bayer_bggr, "bayer_bggr"),
    raw(pf::bayer_rggb, "bayer_rggb"),
    raw(pf::bayer_grbg, "bayer_grbg"),
    raw(pf::bayer_gbrg, "bayer_gbrg"),
};

// Evaluated at compile time by the assertion below, so a row added or moved out of step with the
// enumeration stops the build instead of making describe_format return another format's row.
constexpr bool in_order() {
  for (size_t i = 0; i < sizeof FORMATS / sizeof FORMATS[0]; ++i)
    if (static_cast<size_t>(FORMATS[i].format) != i) return false;
  return true;
}
static_assert(in_order(), "the table lists the formats in the enumeration's order");

constexpr size_t COUNT = sizeof FORMATS / sizeof FORMATS[0];

}  // namespace

// A negative value turns into a huge size_t, so the single comparison rejects values on both sides
// of the table. The pointer refers to static data and stays valid.
const format_descriptor* describe_format(pixel_format f) {
  const auto i = static_cast<size_t>(f);
  return i < COUNT ? &FORMATS[i] : nullptr;
}

// The match is exact and case-sensitive; f is left untouched when nothing matches.
bool pixel_format_from_name(const char* name, pixel_format& f) {
  if (name == nullptr) return false;
  for (const format_descriptor& d : FORMATS)
    if (std::strcmp(d.name, name) == 0) {
      f = d.format;
      return true;
    }
  return false;
}

const char* pixel_format_name(pixel_format f) {
  const format_descriptor* d = describe_format(f);
  return d != nullptr ? d->name : "?";
}

const char* pixel_format_names() {
  // Built on the first call and kept, so the returned pointer stays valid after the call; C++
  // makes this initialization safe when threads race to it.
  static const std::string names = [] {
    std::string all;
    for (const format_descriptor& d : FORMATS)
      all += (all.empty() ? "" : ", ") + std::string(d.name);
    return all;
  }();
  return names.c_str();
}

int pixel_format_planes(pixel_format f) {
  const format_descriptor* d = describe_format(f);
  return d != nullptr ? d->planes : 0;
}

// Gives 0 for an unknown format or a plane the format lacks. Width must not be negative, as the
// cast would wrap it.
size_t pixel_format_row_bytes(pixel_format f, int k, int width) {
  const format_descriptor* d = describe_format(f);
  if (d == nullptr || k < 0 || k >= d->planes) return 0;
  const plane_geometry& g = d->geometry[k];
  const auto w = static_cast<size_t>(width);
  // Rounding up keeps the last column of an odd width: an nv12 chroma row at width 7 is 2 * 4 = 8
  // bytes.
  return g.unit_bytes * (g.half_width ? (w + 1) / 2 : w);
}

size_t frame_view_row_bytes(const frame_view& v, int k) {
  const format_descriptor* d = describe_format(v.format);
  // Only plane 0 of a Bayer view depends on bits and packing. Everything else, including unknown
  // formats and other planes of a Bayer view, goes to the table query, which returns 0 for those
  // two.
  if (d == nullptr || d->route != fr::bayer || k != 0)
    return pixel_format_row_bytes(v.format, k, v.width);
  return static_cast<size_t>(raw_row_bytes(v.width, v.bits, v.packing));
}

size_t pixel_format_rows(pixel_format f, int k, int height) {
  const format_descriptor* d = describe_format(f);
  if (d == nullptr || k < 0 || k >= d->planes) return 0;
  const auto h = static_cast<size_t>(height);
  // An odd height keeps its last chroma row: 7 rows of luma go with 4 of chroma in i420, but i422
  // keeps all 7.
  return d->geometry[k].half_height ? (h + 1) / 2 : h;
}

}  // namespace Lumora
