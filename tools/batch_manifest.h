#pragma once

// Which outputs of a batch are done: an output counts only if it was made
// with the same options. Shared by `lumora batch` and the Python batches, so
// either can resume the other's folder.
//
// The options key is 16 lowercase hex digits, the 64-bit FNV-1a hash of the
// options text: one "name value" line per setting that shapes the output
// file, in this order (the format of each value in batch_options_text):
//   lumora-batch 1
//   size WxH | size input          (input: each input's own size)
//   rotate DEG
//   mode stretch|fit|fill
//   pad zero|gray|extend
//   edge extend|compliant
//   layout rgb888|planar
//   wb S,A,G,H S,A,G,H S,A,G,H     (R, G, B)
//   lut HEX                        (the three 256-byte tables R, G, B, 1536 hex digits)
//   ext png|jpg|ppm|raw
//   quality Q                      (jpg only)
//   subsampling 444|420            (jpg only)
//   input image | input nv12|i420 WxH bt601|bt709 limited|full
// Settings added later append their own line only when not at their default,
// so the keys of existing folders stay valid.
//
// The record of output OUT_DIR/NAME is the file OUT_DIR/.lumora-done/NAME,
// holding the key and a newline. A batch removes an output's record before
// it writes the output, writes the output (temporary file, renamed into
// place) and then the record (the same way), so a record never vouches for
// an output made otherwise.

#include <string>

#include "frame_pipeline.h"
#include "image_file.h"
#include "yuv_input.h"

namespace lumora_tool {

// The text above for settings `s` (out_width 0: each input's own size).
std::string batch_options_text(const process_settings& s, const std::string& ext,
                               const write_options& writing, const yuv_input& how);

// 16 hex digits of FNV-1a 64 over `text`.
std::string batch_options_key(const std::string& text);

// The record file of an output path.
std::string batch_record_path(const std::string& output);

// The output exists and its record holds `key`.
bool batch_output_done(const std::string& output, const std::string& key);

// Removes the output's record; false (with the system's reason) when one
// exists and cannot be removed.
bool forget_batch_output(const std::string& output, std::string& error);

// Writes the output's record (the folder made if missing).
bool record_batch_output(const std::string& output, const std::string& key, std::string& error);

}  // namespace lumora_tool
