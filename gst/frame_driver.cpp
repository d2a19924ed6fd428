#include "frame_driver.h"

#include <cstdint>
#include <cstring>

#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/yuv420_frame.h"
#include "utils/vector/vector_size.h"

namespace lumora_gst {

using lumora_tool::planar_frame;
using lumora_tool::process_settings;

namespace {

using zeb_scaler::NVEC;
using zeb_scaler::round_up_to_mulNVEC;

bool vector_aligned(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & (uintptr_t{NVEC} - 1)) == 0;
}

uint8_t* plane_data(const GstVideoFrame& f, int k) {
  return static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, k));
}

int plane_stride(const GstVideoFrame& f, int k) { return GST_VIDEO_FRAME_PLANE_STRIDE(&f, k); }

// Rows from one plane to the next when the three planes share one positive
// stride and are equally spaced by whole rows (at least `height`); else 0.
uint32_t plane_spacing(const GstVideoFrame& f, uint32_t height) {
  const int stride = plane_stride(f, 0);
  if (stride <= 0 || plane_stride(f, 1) != stride || plane_stride(f, 2) != stride) return 0;
  const ptrdiff_t gap = plane_data(f, 1) - plane_data(f, 0);
  if (gap <= 0 || plane_data(f, 2) - plane_data(f, 1) != gap || gap % stride != 0) return 0;
  const ptrdiff_t lines = gap / stride;
  return lines >= height && lines <= INT32_MAX ? static_cast<uint32_t>(lines) : 0;
}

bool reserve(AlignedBuffer<unsigned char>& b, size_t size) {
  return b.size() >= size || b.resize(size, NVEC) == 0;
}

// Rows of `bytes` into rows of to_stride bytes, the rest of each zeroed (the
// kernels read whole 128-byte vectors).
void copy_rows(const uint8_t* from, int from_stride, uint8_t* to, size_t to_stride, size_t bytes,
               uint32_t rows) {
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* row = to + r * to_stride;
    std::memcpy(row, from + static_cast<ptrdiff_t>(r) * from_stride, bytes);
    std::memset(row + bytes, 0, to_stride - bytes);
  }
}

const char* const NO_STAGING_MEMORY = "out of memory for the aligned copy of the frame";

bool is_yuv420(GstVideoFormat f) {
  return f == GST_VIDEO_FORMAT_NV12 || f == GST_VIDEO_FORMAT_I420;
}

Lumora::yuv420_layout_t layout_of(GstVideoFormat f) {
  return f == GST_VIDEO_FORMAT_NV12 ? Lumora::LUMORA_YUV420_NV12 : Lumora::LUMORA_YUV420_I420;
}

// The settings with the output's size and layout.
void set_output(process_settings& s, const GstVideoInfo& out) {
  s.out_width = GST_VIDEO_INFO_WIDTH(&out);
  s.out_height = GST_VIDEO_INFO_HEIGHT(&out);
  s.rgb888 = GST_VIDEO_INFO_FORMAT(&out) == GST_VIDEO_FORMAT_RGB;
}

}  // namespace

bool frame_driver::check(const GstVideoInfo& in, const GstVideoInfo& out, process_settings s,
                         std::string& error) {
  set_output(s, out);
  if (!is_yuv420(GST_VIDEO_INFO_FORMAT(&in)))
    return lumora_tool::frame_pipeline::check(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in),
                                              s, error);
  lumora_tool::yuv_input how;
  how.raw = true;
  how.layout = layout_of(GST_VIDEO_INFO_FORMAT(&in));
  how.width = GST_VIDEO_INFO_WIDTH(&in);
  how.height = GST_VIDEO_INFO_HEIGHT(&in);
  return lumora_tool::frame_pipeline::check(how, s, error);
}

bool frame_driver::process(const GstVideoFrame& in, const lumora_tool::yuv_input& colour,
                           GstVideoFrame& out, process_settings s, std::string& error) {
  if (!check(in.info, out.info, s, error)) return false;
  const auto w = static_cast<uint32_t>(GST_VIDEO_FRAME_WIDTH(&out));
  const auto h = static_cast<uint32_t>(GST_VIDEO_FRAME_HEIGHT(&out));
  set_output(s, out.info);
  uint8_t* dst = plane_data(out, 0);
  const int stride = plane_stride(out, 0);
  // The processor writes rows at any stride (RGB888: whole pixels) from a
  // 128-byte-aligned start.
  if (vector_aligned(dst) && stride > 0) {
    s.out_stride = static_cast<uint32_t>(s.rgb888 ? stride / 3 : stride);
    s.out_lines = s.rgb888 ? 0 : plane_spacing(out, h);
    if (s.rgb888 ? stride % 3 == 0 : s.out_lines != 0) return run(in, colour, dst, s, error);
  }
  // Otherwise into tight rows, copied to the frame's.
  s.out_stride = 0;
  s.out_lines = 0;
  const size_t row_bytes = s.rgb888 ? 3 * size_t{w} : w;
  const size_t plane_bytes = row_bytes * h;
  if (!reserve(m_out_staging, 3 * size_t{w} * h)) {
    error = "out of memory for the output rows";
    return false;
  }
  if (!run(in, colour, m_out_staging.get(), s, error)) return false;
  for (int k = 0; k < (s.rgb888 ? 1 : 3); ++k) {
    const uint8_t* from = m_out_staging.get() + k * plane_bytes;
    for (uint32_t r = 0; r < h; ++r)
      std::memcpy(plane_data(out, k) + static_cast<ptrdiff_t>(r) * plane_stride(out, k),
                  from + r * row_bytes, row_bytes);
  }
  return true;
}

bool frame_driver::run(const GstVideoFrame& in, const lumora_tool::yuv_input& colour, uint8_t* dst,
                       const process_settings& s, std::string& error) {
  const auto w = static_cast<uint32_t>(GST_VIDEO_FRAME_WIDTH(&in));
  const auto h = static_cast<uint32_t>(GST_VIDEO_FRAME_HEIGHT(&in));
  const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&in);
  if (is_yuv420(format)) {
    lumora_tool::yuv_input how = colour;
    how.layout = layout_of(format);
    Lumora::yuv420_frame_t view{{w, h}, how.layout, {}, {}};
    const int planes = Lumora::yuv420_plane_count(how.layout);
    for (int k = 0; k < planes; ++k) {
      view.planes[k] = plane_data(in, k);
      view.strides[k] = static_cast<uint32_t>(plane_stride(in, k));
    }
    if (!Lumora::yuv420_planes_valid(view)) {
      // Each plane's rows to 128-byte multiples, one plane after the other.
      Lumora::yuv420_frame_t staged = view;
      size_t total = 0;
      for (int k = 0; k < planes; ++k) {
        staged.strides[k] = round_up_to_mulNVEC(Lumora::yuv420_row_bytes(view, k));
        total += size_t{staged.strides[k]} * Lumora::yuv420_plane_rows(view, k);
      }
      if (!reserve(m_in_staging, total)) {
        error = NO_STAGING_MEMORY;
        return false;
      }
      uint8_t* to = m_in_staging.get();
      for (int k = 0; k < planes; ++k) {
        staged.planes[k] = to;
        copy_rows(view.planes[k], plane_stride(in, k), to, staged.strides[k],
                  Lumora::yuv420_row_bytes(view, k), Lumora::yuv420_plane_rows(view, k));
        to += size_t{staged.strides[k]} * Lumora::yuv420_plane_rows(view, k);
      }
      view = staged;
    }
    return m_pipeline.run_yuv(Lumora::io::yuv_frame(view), how, dst, s, error);
  }
  const int in_stride = plane_stride(in, 0);
  if (format == GST_VIDEO_FORMAT_RGB && in_stride > 0 && in_stride % 3 == 0) {
    const lumora_tool::packed_frame packed{plane_data(in, 0), static_cast<int>(w),
                                           static_cast<int>(h),
                                           static_cast<uint32_t>(in_stride / 3)};
    return m_pipeline.run_packed(packed, dst, s, error);
  }
  planar_frame frame{plane_data(in, 0), static_cast<int>(w), static_cast<int>(h),
                     static_cast<uint32_t>(plane_stride(in, 0)), 0};
  if (format == GST_VIDEO_FORMAT_RGBP) frame.lines = plane_spacing(in, h);
  if (format != GST_VIDEO_FORMAT_RGBP || !vector_aligned(frame.planes) || frame.stride % NVEC != 0 ||
      frame.lines % NVEC != 0 || frame.lines == 0) {
    const uint32_t stride = round_up_to_mulNVEC(w);
    const uint32_t lines = round_up_to_mulNVEC(h);
    if (!reserve(m_in_staging, 3 * size_t{stride} * lines)) {
      error = NO_STAGING_MEMORY;
      return false;
    }
    const planar_frame staged{m_in_staging.get(), static_cast<int>(w), static_cast<int>(h), stride,
                              lines};
    if (format == GST_VIDEO_FORMAT_RGB) {
      const Lumora::frame_params_t planes{{w, h}, stride, lines, Lumora::LUMORA_FORMAT_RGB8_PLANAR};
      const int r = Lumora::rgb_packed_to_rgb_planar(
          static_cast<int>(w), static_cast<int>(h), plane_stride(in, 0), static_cast<int>(stride),
          plane_data(in, 0), Lumora::RgbPlanarPtrs(staged.planes, planes));
      if (r != 0) {
        error = "cannot read the RGB rows (stride " + std::to_string(plane_stride(in, 0)) + ")";
        return false;
      }
    } else {
      for (int k = 0; k < 3; ++k)
        copy_rows(plane_data(in, k), plane_stride(in, k), staged.plane(k), stride, w, h);
    }
    frame = staged;
  }
  return m_pipeline.run_planes(frame, dst, s, error);
}

}  // namespace lumora_gst
