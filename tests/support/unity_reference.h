#pragma once

// Independent expectation of a 1:1 axis with whole-sample crops.

#include <cstdint>

#include "hscaler/zeb_scaler.h"

namespace lumora_test {

// Output byte j of a row: input byte j + left_crop, or the edge rule
// (padding, or the first/last sample or byte pair with opts_EXTEND).
inline uint8_t expected_unity_byte(const uint8_t* in, int inwid, int j, int left_crop, int opts) {
  const int64_t s = int64_t{j} + left_crop;
  if (s >= 0 && s < inwid) return in[s];
  const uint8_t pad = (opts & opts_PAD_80) ? 0x80 : 0;
  if (!(opts & opts_EXTEND)) return pad;
  if (opts & opts_XINTERLEAVE2) return s < 0 ? in[j & 1] : in[inwid - 2 + (j & 1)];
  return s < 0 ? in[0] : in[inwid - 1];
}

// Input row feeding output row r of a vertical crop, or -1 for a padding row.
inline int64_t expected_unity_source_row(int64_t r, int64_t top_crop, int in_height, int opts) {
  const int64_t k = r + top_crop;
  if (k >= 0 && k < in_height) return k;
  if (!(opts & opts_EXTEND)) return -1;
  return k < 0 ? 0 : in_height - 1;
}

}  // namespace lumora_test
