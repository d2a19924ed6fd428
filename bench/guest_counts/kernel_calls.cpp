// Calls one operation a given number of times on one kernel set, on fixed
// 1024 x 32 planes, and prints the bytes one call writes. Under an
// emulator that counts guest instructions (bench/guest_counts/count.py),
// the difference between two repeat counts is the cost of one call: a
// stand-in for speed where no hardware of that processor is at hand.
//   kernel_calls OPERATION SET REPEATS

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hscaler/zeb_scaler.h"
#include "lumora_kernels.h"
#include "post_proc/frame_transforms.h"
#include "post_proc/gamma_correction.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "post_proc/tensor.h"
#include "post_proc/white_balance.h"
#include "post_proc/yuv420_to_rgb.h"

namespace {

constexpr int W = 1024;
constexpr int H = 32;

struct scale_case {
  int out_w, out_h, options;
};

// Room for every operation's input and output, 128-byte aligned.
struct planes {
  static constexpr size_t bytes = 8 * W * 128;
  uint8_t* in = static_cast<uint8_t*>(std::aligned_alloc(128, bytes));
  uint8_t* out = static_cast<uint8_t*>(std::aligned_alloc(128, bytes));
  planes() {
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes; ++i)
      in[i] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  }
  ~planes() {
    std::free(in);
    std::free(out);
  }
};

using Lumora::Rotate;

// One call of the operation; returns the bytes it writes, or -1.
long call(const std::string& op, planes& p) {
  uint8_t* in = p.in;
  uint8_t* out = p.out;
  const auto scale = [&](const scale_case& c) -> long {
    const int r =
        zebScalerDirect(W, H, in, W, c.out_w, c.out_h, out, W * 2, nullptr, c.options, nullptr, 0);
    return r == 0 ? long{c.out_w} * c.out_h : -1;
  };
  if (op == "unity") return scale({W, H, opts_EXTEND});
  if (op == "zoom_bilinear") return scale({1741, 54, opts_EXTEND});
  if (op == "zoom_x2") return scale({2 * W, 2 * H, opts_EXTEND});
  if (op == "zoom_cubic") return scale({1741, 54, opts_CUBIC | opts_EXTEND});
  if (op == "shrink") return scale({420, 13, opts_EXTEND});
  if (op == "shrink_2to1") return scale({W / 2, H / 2, opts_EXTEND});
  if (op == "preshrink") return scale({72, 4, opts_EXTEND});
  int off = 0;
  const long plane = long{W} * H;
  const auto checked = [plane](int r) { return r == 0 ? plane : -1; };
  if (op == "flip_h") return checked(Lumora::flip_horizontally(W, H, W, W, in, out));
  if (op == "flip_v") return checked(Lumora::flip_vertically(W, H, W, W, in, out));
  if (op == "transpose") return checked(Lumora::transpose(W, 128, W, 128, in, out));
  if (op == "rotate_90")
    return checked(Lumora::rotate(W, 128, W, 128, off, Rotate::CW_90, in, out));
  if (op == "rotate_180") return checked(Lumora::rotate(W, H, W, W, off, Rotate::CW_180, in, out));
  if (op == "white_balance")
    return checked(Lumora::white_balance(W, H, W, W, {13, 7, 181, 7}, in, out));
  if (op == "gamma") {
    Lumora::gamma_correction_params_t g;
    for (int i = 0; i < 256; ++i) g.lut[i] = static_cast<uint8_t>(255 - i);
    return checked(Lumora::gamma_correction(W, H, W, W, g, in, out));
  }
  if (op == "rgb_pack") {
    const Lumora::frame_params_t fp = {{W, H}, W, H, Lumora::LUMORA_FORMAT_RGB8_PLANAR};
    const Lumora::RgbPlanarPtrs ptrs(in, fp);
    return Lumora::rgb_planar_to_rgb_packed(W, H, W, 3 * W, ptrs, out) == 0 ? 3 * plane : -1;
  }
  if (op == "yuv_nv12") {
    Lumora::yuv420_frame_t f{
        {W, H}, Lumora::LUMORA_YUV420_NV12, {in, in + W * H, nullptr}, {W, W, 0}};
    const Lumora::frame_params_t fp = {{W, H}, W, 128, Lumora::LUMORA_FORMAT_RGB8_PLANAR};
    return Lumora::yuv420_to_rgb_planar(f, fp, out, Lumora::LUMORA_YUV_BT601,
                                        Lumora::LUMORA_YUV_LIMITED) == 0
               ? 3 * plane
               : -1;
  }
  // The three planes to a CHW tensor, normalized (and quantized for i8).
  const auto tensor = [&](Lumora::tensor_dtype dtype) -> long {
    Lumora::tensor_params_t t;
    t.dtype = dtype;
    const float mean[3] = {0.485f, 0.456f, 0.406f};
    const float std[3] = {0.229f, 0.224f, 0.225f};
    for (int c = 0; c < 3; ++c) {
      t.mean[c] = mean[c];
      t.std[c] = std[c];
    }
    t.qscale = 0.0186f;
    const uint8_t* const in_planes[3] = {in, in + plane, in + 2 * plane};
    return Lumora::planes_to_tensor(in_planes, W, W, H, t, out) == 0
               ? 3 * plane * static_cast<long>(Lumora::tensor_element_size(dtype))
               : -1;
  };
  if (op == "tensor_f32") return tensor(Lumora::tensor_dtype::f32);
  if (op == "tensor_f16") return tensor(Lumora::tensor_dtype::f16);
  if (op == "tensor_i8") return tensor(Lumora::tensor_dtype::i8);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OPERATION SET REPEATS\n", argv[0]);
    return 2;
  }
  if (!Lumora::force_kernel_set(argv[2])) {
    std::fprintf(stderr, "kernel set %s is not available here\n", argv[2]);
    return 2;
  }
  planes p;
  long bytes = 0;
  for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) bytes = call(argv[1], p);
  if (bytes < 0) {
    std::fprintf(stderr, "%s failed\n", argv[1]);
    return 1;
  }
  std::printf("%ld\n", bytes);
  return 0;
}
