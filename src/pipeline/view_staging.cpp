/*
 * Prepares the caller's image views for the stages that read them, copying pixels where the layout
 * demands it. check_view_memory has to accept a view first, since the staging copies do not test
 * for null planes or short strides. RGB views become three equally spaced planes, either the
 * caller's own memory or a copy in the staging buffer. 4:2:0 views are just described by a record,
 * which yuv420_in_place tests for direct reading.
 */
#include "pipeline/view_staging.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "hscaler/do_assert.h"
#include "pipeline/input_plan.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/yuv420_frame.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

namespace {

constexpr size_t VECTOR = zeb_scaler::NVEC;

int plane_count(pixel_format f) { return pixel_format_planes(f); }

}  // namespace

// Strides as given; the record's are 32-bit.
yuv420_frame_t yuv420_record(const frame_view& in) {
  yuv420_frame_t f{{static_cast<uint32_t>(in.width), static_cast<uint32_t>(in.height)},
                   in.format == pixel_format::nv12 ? LUMORA_YUV420_NV12 : LUMORA_YUV420_I420,
                   {},
                   {}};
  // Entries past the format's plane count keep the null and zero they were initialised with.
  for (int k = 0; k < plane_count(in.format); ++k) {
    f.planes[k] = const_cast<uint8_t*>(in.planes[k]);
    // The narrowing loses nothing once check_view_memory has refused strides above INT32_MAX.
    f.strides[k] = static_cast<uint32_t>(in.strides[k]);
  }
  return f;
}

bool yuv420_in_place(const frame_view& in) { return yuv420_planes_valid(yuv420_record(in)); }

namespace {

size_t row_bytes(const frame_view& in, int k) { return frame_view_row_bytes(in, k); }

bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % VECTOR == 0; }

// Rows of `bytes` into rows of to_stride bytes, the rest of each zeroed.
void copy_rows(const uint8_t* from, size_t from_stride, uint8_t* to, size_t to_stride, size_t bytes,
               size_t rows) {
  for (size_t r = 0; r < rows; ++r) {
    std::memcpy(to + r * to_stride, from + r * from_stride, bytes);
    // to_stride must be at least bytes, or this unsigned difference wraps; a width of 100 in a
    // 128-byte stride clears 28 bytes.
    std::memset(to + r * to_stride + bytes, 0, to_stride - bytes);
  }
}

// The planes as the processor reads them in place (a null frame when they
// are not): aligned, one stride a multiple of 128, equally spaced by a
// multiple of 128 rows.
planar_frame planes_in_place(const frame_view& in) {
  const size_t stride = in.strides[0];
  // Testing the first address is enough: the gap must later be a multiple of this stride, so the
  // other two planes are aligned as well. The stride must be non-zero, as it divides the gap
  // below.
  if (in.strides[1] != stride || in.strides[2] != stride || stride % VECTOR != 0 ||
      !aligned(in.planes[0]))
    return {};
  const ptrdiff_t gap = in.planes[1] - in.planes[0];
  if (gap <= 0 || in.planes[2] - in.planes[1] != gap || gap % static_cast<ptrdiff_t>(stride) != 0)
    return {};
  const size_t lines = static_cast<size_t>(gap) / stride;
  // With a stride of 1920, 1080-row planes spaced 1152 rows apart pass, as 1152 is 9 x 128; spaced
  // 1080 rows apart they are copied instead. Requiring at least height lines keeps the planes from
  // overlapping.
  if (lines % VECTOR != 0 || lines < static_cast<size_t>(in.height) || lines > UINT32_MAX)
    return {};
  return {const_cast<uint8_t*>(in.planes[0]), in.width, in.height, static_cast<uint32_t>(stride),
          static_cast<uint32_t>(lines)};
}

}  // namespace

frame_view canonical_view(const frame_view& in) {
  if (in.format != pixel_format::yv12) return in;
  frame_view v = in;
  v.format = pixel_format::i420;
  // Pointer and stride move together, as the two chroma planes may have different strides.
  std::swap(v.planes[1], v.planes[2]);
  std::swap(v.strides[1], v.strides[2]);
  return v;
}

pipeline_result check_view_memory(const frame_view& in) {
  for (int k = 0; k < plane_count(in.format); ++k) {
    const std::string plane = std::string(pixel_format_name(in.format)) + " " +
                              std::to_string(in.width) + "x" + std::to_string(in.height) +
                              ": plane " + std::to_string(k);
    if (in.planes[k] == nullptr) return refusal(pipeline_status::bad_view, plane + " is missing");
    const size_t bytes = row_bytes(in, k);
    // The upper bound is the signed maximum because conforming_planes passes the rgb888 stride on
    // as an int.
    if (in.strides[k] < bytes || in.strides[k] > INT32_MAX)
      return refusal(pipeline_status::bad_view,
                     plane + ": a stride of " + std::to_string(in.strides[k]) +
                         " bytes cannot hold rows of " + std::to_string(bytes) + " bytes");
  }
  return accepted();
}

// The result owns nothing: it points into the view's memory or into staging, and must not outlive
// whichever it came from.
planar_frame conforming_planes(const frame_view& in, work_buffer& staging) {
  if (in.format == pixel_format::rgb_planar) {
    const planar_frame direct = planes_in_place(in);
    if (direct.planes != nullptr) return direct;
  }
  const planar_frame f = planes_in(staging, in.width, in.height);
  if (f.planes == nullptr) return f;
  if (in.format == pixel_format::rgb888) {
    const frame_params_t planes{{static_cast<uint32_t>(in.width), static_cast<uint32_t>(in.height)},
                                f.stride,
                                f.lines,
                                LUMORA_FORMAT_RGB8_PLANAR};
    // The view was checked: positive sizes, a stride of 3 x width bytes or more.
    const int r = rgb_packed_to_rgb_planar(in.width, in.height, static_cast<int>(in.strides[0]),
                                           static_cast<int>(f.stride), in.planes[0],
                                           RgbPlanarPtrs(f.planes, planes));
    do_assert(r == 0);
    return f;
  }
  for (int k = 0; k < 3; ++k)
    copy_rows(in.planes[k], in.strides[k], f.plane(k), f.stride, static_cast<size_t>(in.width),
              static_cast<size_t>(in.height));
  return f;
}

}  // namespace Lumora
