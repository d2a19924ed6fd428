/*
 * Validates a raw frame's geometry and settings, and computes the bytes of its rows and the size
 * of its demosaicked output. No sample is read: the work is arithmetic on the descriptions, with
 * raw_row_bytes supplying the stride rule of raw_frame_check.
 */
#include "post_proc/bayer/raw_frame.h"

namespace Lumora {

namespace {

constexpr int MAX_SIDE = 65535;

bool side_valid(int v) { return v >= 4 && v <= MAX_SIDE && v % 2 == 0; }

bool bits_valid(int bits, raw_packing packing) {
  if (packing == raw_packing::mipi) return bits == 10 || bits == 12;
  return bits >= 8 && bits <= 16;
}

}  // namespace

uint64_t raw_row_bytes(int width, int bits, raw_packing packing) {
  if (!bits_valid(bits, packing) || width < 0) return 0;
  const auto w = static_cast<uint64_t>(width);
  // Dividing before multiplying rounds up to whole groups: 6 samples take (6 + 3) / 4 * 5 = 10
  // bytes as RAW10 and (6 + 1) / 2 * 3 = 9 as RAW12.
  if (packing == raw_packing::mipi) return bits == 10 ? (w + 3) / 4 * 5 : (w + 1) / 2 * 3;
  return bits == 8 ? w : 2 * w;
}

raw_status raw_frame_check(const raw_frame_t& frame, const raw_settings_t& settings) {
  if (!side_valid(frame.width) || !side_valid(frame.height)) return raw_status::bad_size;
  // This must precede the stride and black level tests: raw_row_bytes gives 0 for bad bits, which
  // any stride would satisfy, and the shift below needs a small bit count.
  if (!bits_valid(frame.bits, frame.packing)) return raw_status::bad_bits;
  if (frame.stride < raw_row_bytes(frame.width, frame.bits, frame.packing))
    return raw_status::short_stride;
  // At 10 bits full scale is 1023, so 1022 is the highest level accepted.
  if (settings.black_level < 0 || settings.black_level >= (1 << frame.bits) - 1)
    return raw_status::bad_black;
  for (int g : settings.gains)
    if (g < 0 || g > MAX_RAW_GAIN) return raw_status::bad_gains;
  return raw_status::ok;
}

const char* raw_status_text(raw_status status) {
  switch (status) {
    case raw_status::ok: return "the raw frame is accepted";
    case raw_status::bad_size: return "a raw frame's width and height must be even and 4 to 65535";
    case raw_status::bad_bits:
      return "raw samples hold 8 bits, 9 to 16 bits in 16-bit containers, or 10 or 12 bits "
             "MIPI-packed";
    case raw_status::short_stride:
      return "the raw frame's stride is shorter than a row of its packing";
    case raw_status::bad_black:
      return "the black level must be at least 0 and below the samples' full scale";
    case raw_status::bad_gains: return "each raw gain must be 0 to 4096 (256 is 1.0)";
  }
  // Reached for a value that matches no enumerator, such as one cast from an int.
  return "unknown raw frame status";
}

int demosaicked_width(const raw_frame_t& frame, demosaic_method method) {
  // raw_frame_check accepts even sides alone, so halving drops no column.
  return method == demosaic_method::quad ? frame.width / 2 : frame.width;
}

int demosaicked_height(const raw_frame_t& frame, demosaic_method method) {
  return method == demosaic_method::quad ? frame.height / 2 : frame.height;
}

}  // namespace Lumora
