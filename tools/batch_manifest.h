#pragma once

// What a batch's outputs were made from, kept beside them, so that a rerun
// skips only outputs made from the same input with the same options. The
// same file serves `lumora batch` and the Python batch
// (python/lumora/dask/_manifest.py), so either resumes the other's folder.
//
// OUT_DIR/.lumora-manifest holds the line "# lumora manifest 1", then one
// line per output: the 16 hex digits of the 64-bit FNV-1a hash of its key, a
// space, the output's file name. The key is the compact JSON object (keys
// sorted, no spaces, non-ASCII as \u escapes) of the input's absolute path
// and every option that decides the output's bytes:
//   "edge": 0 compliant, 1 extend   "ext": "png"|"jpg"|"ppm"|"raw"
//   "input": the absolute path       "jpeg": [quality, 4:2:0 true|false], jpg only
//   "lut": the 768 table bytes R, G, B in hex   "mode_pad": [mode, pad] as numbers
//   "raw": [bits (0: not given), packing, black level, gain R, G, B, demosaic], Bayer input
//          only (the tool's)
//   "rotate": degrees   "size": [w, h] or null (the input's)   "wb": the 12 bytes in hex
//   "tensor": dtype layout rgb|bgr q|f, then the float bytes of mean, std and qscale in hex, then
//             the zero point; npy only (the tool's)
//   "yuv": "FORMAT WxH bt601|bt709 limited|full", raw input only (the tool's), followed by
//          " strides S0,S1,...", " even-rows" and " frame N" when given
// The lines are appended (and synced) as the outputs land, so a run killed
// outright keeps the record of every output it finished: a later line for
// a name replaces an earlier one, and a hash of 16 '-' forgets the name (an
// output about to be made again). A run ends by writing the folder's records
// once more, one line per output.
// An unreadable or foreign manifest counts as empty: everything is made again.

#include <map>
#include <mutex>
#include <string>

#include "frame_run.h"
#include "io/image_file.h"
#include "yuv_input.h"

namespace lumora_tool {

// The JSON key above, and its hash as 16 hex digits.
std::string batch_output_key(const std::string& input, const std::string& ext,
                             const Lumora::pipeline_settings& s,
                             const Lumora::io::write_options& writing, const yuv_input& how);
std::string fnv1a64_hex(const std::string& text);

// A folder's manifest, loaded once, journaled by the workers as outputs
// land, written whole at the end.
class batch_manifest {
 public:
  explicit batch_manifest(const std::string& out_dir);
  batch_manifest(const batch_manifest&) = delete;
  batch_manifest& operator=(const batch_manifest&) = delete;
  ~batch_manifest();

  // Writes the records loaded so far and opens the file for appending.
  [[nodiscard]] bool open_journal(std::string& error);
  // The output exists and was recorded with this key's hash.
  bool done(const std::string& output, const std::string& key) const;
  // Records a finished output: its bytes synced to the disk, then its line
  // appended and synced. Or forgets one about to be made again (a line
  // only when it had a record). A line that cannot be written is left to
  // the final save.
  void record(const std::string& output, const std::string& key);
  void forget(const std::string& output);
  // Writes the manifest through a temporary file renamed into place.
  bool save(std::string& error) const;

 private:
  std::string m_path;
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_hashes;  // output file name -> hash
  int m_journal = -1;

  void append(const std::string& name, const std::string& hash);
};

}  // namespace lumora_tool
