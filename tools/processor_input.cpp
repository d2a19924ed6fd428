#include "processor_input.h"

#include <cstring>

#include "hscaler/zeb_scaler.h"
#include "tool_errors.h"

namespace lumora_tool {

namespace {

constexpr int FRAME_SCALER_OPTIONS = opts_COMPLIANT;

uint32_t round128(int x) { return (static_cast<uint32_t>(x) + 127) & ~127u; }

// The image's channels (grey feeds all three) into the frame unscaled.
void copy_image(const image& in, processor_input& out) {
  allocate_processor_input(out, in.width, in.height);
  for (int k = 0; k < 3; ++k) {
    const int from = in.channels == 1 ? 0 : k;
    for (int r = 0; r < in.height; ++r) {
      uint8_t* row = out.plane(k) + static_cast<size_t>(r) * out.stride;
      const uint8_t* px = in.pixels.data() + static_cast<size_t>(r) * in.width * in.channels;
      for (int x = 0; x < in.width; ++x) row[x] = px[x * in.channels + from];
    }
  }
}

// One call per distinct channel, scaling plane `k` of `src` into plane k of
// the frame; a grey image's plane is then copied to the other two.
template <typename ScaleFn>
int scale_channels(const plane_set& src, processor_input& out, ScaleFn scale) {
  for (int k = 0; k < src.planes(); ++k) {
    const int r = scale(src.plane(k), out.plane(k));
    if (r != res_OK) return r;
  }
  for (int k = src.planes(); k < 3; ++k)
    std::memcpy(out.plane(k), out.plane(0), static_cast<size_t>(out.lines) * out.stride);
  return res_OK;
}

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

const char* mode_name(Lumora::scale_mode mode) {
  switch (mode) {
    case Lumora::scale_mode::fit: return "fit";
    case Lumora::scale_mode::fill: return "fill";
    default: return "scale";
  }
}

std::string failure_text(Lumora::scale_mode mode, int result) {
  if (mode != Lumora::scale_mode::stretch && result == res_BADSCALEPARM)
    return "a side of the image, of the output or of the part the mode keeps is outside 4 to "
           "65535 samples, or a shrink exceeds 256x";
  return scaler_result_text(result);
}

}  // namespace

void allocate_processor_input(processor_input& out, int w, int h) {
  out.width = w;
  out.height = h;
  out.stride = round128(w);
  out.lines = round128(h);
  out.frame = plane_set(static_cast<int>(out.stride), static_cast<int>(out.lines) * 3, 1);
}

bool make_processor_input(const image& in, int scaled_w, int scaled_h, Lumora::scale_mode mode,
                          Lumora::pad_mode pad, processor_input& out, std::string& error) {
  const bool stretch = mode == Lumora::scale_mode::stretch;
  int to_w = scaled_w;
  int to_h = scaled_h;
  if (stretch && !zebScalerStagedSize(in.width, in.height, scaled_w, scaled_h, nullptr, &to_w,
                                      &to_h)) {
    copy_image(in, out);
    return true;
  }
  // A stretch runs pass 1 here (to the intermediate size), a mode all of it.
  const auto scale = [&](const uint8_t* from, unsigned int from_pitch, uint8_t* to, void* mem,
                         unsigned int mem_len) {
    return stretch ? zebScalerDirect(in.width, in.height, from, from_pitch, to_w, to_h, to,
                                     out.stride, nullptr, FRAME_SCALER_OPTIONS, mem, mem_len)
                   : Lumora::scale_plane_mode(in.width, in.height, from, from_pitch, to_w, to_h,
                                              to, out.stride, mode, pad, FRAME_SCALER_OPTIONS,
                                              mem, mem_len);
  };
  int r = scale(nullptr, 0, nullptr, nullptr, 0);
  if (r >= 0) {
    const plane_set src = plane_set::from_image(in);
    plane_set work(r, 1, 1);
    const auto need = static_cast<unsigned int>(r);
    allocate_processor_input(out, to_w, to_h);
    r = scale_channels(src, out, [&](const uint8_t* from, uint8_t* to) {
      return scale(from, static_cast<unsigned int>(src.pitch()), to, work.plane(0), need);
    });
  }
  if (r == res_OK) return true;
  error = std::string("cannot ") + mode_name(mode) + " " + size_text(in.width, in.height) +
          " into " + size_text(scaled_w, scaled_h) + ": " + failure_text(mode, r);
  return false;
}

}  // namespace lumora_tool
