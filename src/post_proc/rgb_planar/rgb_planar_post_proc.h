#pragma once

// Three-plane forms of the plane operations, and the planar-to-RGB888 packing.

#include <cstddef>
#include <cstdint>

#include <lumora/lumora_common.h>
#include <lumora/post_proc/frame_transforms.h>
#include <lumora/post_proc/gamma_correction.h>
#include <lumora/post_proc/scaler_edge.h>
#include <lumora/post_proc/white_balance.h>

namespace Lumora {

// The R, G and B plane addresses of one LUMORA_FORMAT_RGB8_PLANAR frame.
class RgbPlanarPtrs {
 public:
  // Plane k starts at base + k * num_scanlines * stride.
  RgbPlanarPtrs(uint8_t* base, const frame_params_t& params);
  RgbPlanarPtrs(uint8_t* r, uint8_t* g, uint8_t* b) : ptrs_{r, g, b} {}

  // Every plane advanced by offset bytes.
  RgbPlanarPtrs operator+(int offset) const;

  uint8_t* operator[](int i) { return ptrs_[i]; }
  const uint8_t* operator[](int i) const { return ptrs_[i]; }

 private:
  uint8_t* ptrs_[3];
};

// Each adapter returns 1 when in_params is not LUMORA_FORMAT_RGB8_PLANAR, 2
// when out_params is not, and otherwise the code of the first plane whose
// operation failed (planes before it keep what was written).
[[nodiscard]] int copy_rgb_planar(const frame_params_t& in_params, const frame_params_t& out_params,
                                  RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs);
[[nodiscard]] int frame_scaler_rgb_planar(const frame_params_t& in_params,
                                          const frame_params_t& out_params, RgbPlanarPtrs& in_ptrs,
                                          RgbPlanarPtrs& out_ptrs, uint8_t* scratch,
                                          size_t scratch_size);
// The same with the frame scaler's edge (the form above: compliant).
[[nodiscard]] int frame_scaler_rgb_planar(const frame_params_t& in_params,
                                          const frame_params_t& out_params, RgbPlanarPtrs& in_ptrs,
                                          RgbPlanarPtrs& out_ptrs, uint8_t* scratch,
                                          size_t scratch_size, scaler_edge edge);
[[nodiscard]] int white_balance_rgb_planar(const frame_params_t& in_params,
                                           const frame_params_t& out_params,
                                           const white_balance_params_t* wb_params,
                                           RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs);
[[nodiscard]] int gamma_correction_rgb_planar(const frame_params_t& in_params,
                                              const frame_params_t& out_params,
                                              const gamma_correction_params_t* gamma_params,
                                              RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs);
[[nodiscard]] int rotate_rgb_planar(const frame_params_t& in_params,
                                    const frame_params_t& out_params, int& out_offset, Rotate r_dir,
                                    RgbPlanarPtrs& in_ptrs, RgbPlanarPtrs& out_ptrs);

// Interleaves the three planes into rows of R, G, B triples, whole groups of
// 128 pixels at a time: each output row receives 3 x (width rounded up to
// 128) bytes. 5: out_stride below those bytes; 4/3: out/in stride not a positive
// multiple of 128; 2: out not 128-byte aligned; 1: a plane not 128-byte
// aligned. Nothing is written on failure.
[[nodiscard]] int rgb_planar_to_rgb_packed(int width, int height, int in_stride, int out_stride,
                                           const RgbPlanarPtrs& in_ptrs, uint8_t* out);

// The packing kernel, without checks.
void rgb_planar_to_rgb_packed_zeb(int width, int height, int in_stride, int out_stride,
                                  const RgbPlanarPtrs& in_ptrs, uint8_t* out);

// The reverse: rows of R, G, B triples (any address; exactly 3 x width bytes
// read per row) split into the three planes, each plane row written over its
// width rounded up to 128, with zeros from the width on. 4: out_stride not a
// positive multiple of 128 or below that rounded width; 3: in_stride below
// 3 x width; 2: width or height not positive; 1: a plane not 128-byte
// aligned. Nothing is written on failure.
[[nodiscard]] int rgb_packed_to_rgb_planar(int width, int height, int in_stride, int out_stride,
                                           const uint8_t* in, const RgbPlanarPtrs& out_ptrs);

}  // namespace Lumora
