/*
 * Decides whether an output already in the folder can be kept, by comparing the hash of a text
 * key, built from the input's path and the options, with the hash stored under the output's file
 * name. The constructor loads the stored hashes; open_journal must follow before changes can reach
 * the disk line by line. From then on record and forget change the map and append to the journal,
 * and save rewrites the whole file from the map. One mutex guards the map and the journal's
 * writes, since several workers share the object.
 */
#include "batch_manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace lumora_tool {

using namespace Lumora::io;

namespace {

namespace fs = std::filesystem;

constexpr const char* MANIFEST_NAME = ".lumora-manifest";
constexpr const char* MANIFEST_HEADER = "# lumora manifest 1";
// As wide as a hash, so it passes the loader's column check, and never equal to one, since a hash
// has only hex digits.
constexpr const char* FORGOTTEN = "----------------";

// The file's bytes on the disk, so that its record never outlives them.
void sync_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The file's layout when it is not one frame of tight rows.
std::string layout_text(const yuv_input& how) {
  // Empty when nothing was given, so such keys carry no layout part. Strides 1920 and 960 give "
  // strides 1920,960". Frame 0 is written; a negative frame means none was chosen.
  std::string text;
  for (size_t k = 0; k < how.strides.size(); ++k)
    text += (k ? "," : " strides ") + std::to_string(how.strides[k]);
  if (how.even_rows) text += " even-rows";
  if (how.frame >= 0) text += " frame " + std::to_string(how.frame);
  return text;
}

std::string hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

void append_u_escape(std::string& out, unsigned v) {
  // Six characters and the terminator fit as long as v is at most 0xFFFF, which the callers keep
  // to by splitting larger code points.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", v);
  out += buf;
}

// A path as a JSON string the way Python writes it: UTF-8 decoded (a byte
// that is not UTF-8 as the surrogate Python's file system decoding gives
// it), everything outside printable ASCII as \u escapes.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    unsigned cp = len == 1 ? c : len == 2 ? c & 31u : len == 3 ? c & 15u : c & 7u;
    // Checked before the loop reads on, so a sequence cut off by the end of the string is not read
    // past it.
    bool valid = len > 0 && i + len <= s.size();
    for (int k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      valid = (b >> 6) == 2;
      cp = (cp << 6) | (b & 63u);
    }
    if (!valid || (len == 2 && cp < 0x80) ||
        (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      append_u_escape(out, 0xDC00u + c);
      ++i;
      continue;
    }
    i += static_cast<size_t>(len);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\b') {
      out += "\\b";
    } else if (cp == '\f') {
      out += "\\f";
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      append_u_escape(out, cp);
    } else {
      append_u_escape(out, 0xD800u + ((cp - 0x10000) >> 10));
      append_u_escape(out, 0xDC00u + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out + "\"";
}

// A tensor's element type, layout, channel order, quantizing, then the
// bytes of its mean, std, qscale and zero point.
std::string tensor_text(const Lumora::tensor_params_t& t) {
  std::string text = std::to_string(static_cast<int>(t.dtype)) + " " +
                     std::to_string(static_cast<int>(t.layout)) + (t.bgr ? " bgr" : " rgb") +
                     (t.quantize ? " q " : " f ");
  // The scale is one float, 4 bytes, and is told apart by its address; mean and std are three
  // floats each, 12 bytes. Raw bytes keep values apart that decimal text could round together.
  for (const float* v : {t.mean, t.std, &t.qscale})
    text += hex(reinterpret_cast<const uint8_t*>(v), v == &t.qscale ? 4 : 12);
  return text + " " + std::to_string(t.zero_point);
}

std::string file_name(const std::string& output) { return fs::path(output).filename().string(); }

}  // namespace

// The parts are appended by hand in sorted key order, and a new option must go in at its sorted
// place. Any change to this text changes the hashes, so outputs recorded earlier would be made
// again.
std::string batch_output_key(const std::string& input, const std::string& ext,
                             const Lumora::pipeline_settings& s, const write_options& writing,
                             const yuv_input& how) {
  std::error_code ec;
  fs::path abs = fs::absolute(input, ec).lexically_normal();
  // A trailing slash leaves an empty last name: /data/a/ becomes /data/a. The root has no relative
  // part and stays as it is.
  if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
  uint8_t wb[12];
  for (int k = 0; k < 3; ++k) {
    wb[4 * k] = s.wb[k].sub;
    wb[4 * k + 1] = s.wb[k].add;
    wb[4 * k + 2] = s.wb[k].gain;
    wb[4 * k + 3] = s.wb[k].shift;
  }
  std::string lut;
  for (const Lumora::gamma_correction_params_t& g : s.gamma) lut += hex(g.lut, sizeof g.lut);
  std::string key = "{\"edge\":" + std::to_string(static_cast<int>(s.edge)) +
                    ",\"ext\":" + json_string(ext) + ",\"input\":" + json_string(abs.string());
  // Only where it shapes the bytes: another JPEG quality does not make PNG outputs stale.
  if (ext == "jpg")
    key += ",\"jpeg\":[" + std::to_string(writing.jpeg_quality) +
           (writing.jpeg_subsampling_420 ? ",true]" : ",false]");
  key += ",\"lut\":\"" + lut + "\",\"mode_pad\":[" + std::to_string(static_cast<int>(s.mode)) +
         "," + std::to_string(static_cast<int>(s.pad)) + "]";
  if (how.raw && is_bayer(how.format))
    key += ",\"raw\":[" + std::to_string(how.bits_given ? how.bits : 0) + "," +
           std::to_string(static_cast<int>(how.packing)) + "," + std::to_string(s.black_level) +
           "," + std::to_string(s.raw_gains[0]) + "," + std::to_string(s.raw_gains[1]) + "," +
           std::to_string(s.raw_gains[2]) + "," + std::to_string(static_cast<int>(s.demosaic)) +
           "]";
  key += ",\"rotate\":" + std::to_string(s.rotate_degrees) + ",\"size\":" +
         (s.out_width == 0
              ? std::string("null")
              : "[" + std::to_string(s.out_width) + "," + std::to_string(s.out_height) + "]");
  if (ext == "npy") key += ",\"tensor\":\"" + tensor_text(s.tensor) + "\"";
  key += ",\"wb\":\"" + hex(wb, sizeof wb) + "\"";
  if (how.raw)
    key += std::string(",\"yuv\":\"") + Lumora::pixel_format_name(how.format) + " " +
           std::to_string(how.width) + "x" + std::to_string(how.height) +
           (how.matrix == Lumora::LUMORA_YUV_BT709 ? " bt709" : " bt601") +
           (how.range == Lumora::LUMORA_YUV_FULL ? " full" : " limited") + layout_text(how) + "\"";
  return key + "}";
}

// FNV-1a: xor first, then multiply, with the product wrapping at 64 bits as the hash needs. The
// unsigned char keeps bytes above 0x7F from being sign-extended. Leading zeros are printed because
// the loader expects exactly 16 digits.
std::string fnv1a64_hex(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

batch_manifest::batch_manifest(const std::string& out_dir)
    : m_path((fs::path(out_dir) / MANIFEST_NAME).string()) {
  std::ifstream in(m_path);
  std::string line;
  if (!std::getline(in, line) || line != MANIFEST_HEADER) return;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    // The first space must follow 16 characters and a name must follow it, else the line is
    // skipped. Later spaces belong to the name.
    if (space != 16 || space + 1 == line.size()) continue;
    const std::string name = line.substr(space + 1);
    if (line.compare(0, 16, FORGOTTEN) == 0)
      m_hashes.erase(name);
    else
      m_hashes[name] = line.substr(0, 16);
  }
}

batch_manifest::~batch_manifest() {
  if (m_journal >= 0) close(m_journal);
}

bool batch_manifest::open_journal(std::string& error) {
  // Saving first creates the file, which the open below does not do, and folds old journal lines
  // together. The order matters: save renames a new file into place, so a descriptor opened before
  // it would append to the replaced one.
  if (!save(error)) return false;
  m_journal = open(m_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (m_journal >= 0) return true;
  error = m_path + ": cannot open the manifest to record the outputs";
  return false;
}

// One write of the whole line, so lines never interleave; synced, so a
// kill or a power cut after it keeps the record.
void batch_manifest::append(const std::string& name, const std::string& hash) {
  // Called by record and forget with m_mutex held.
  const std::string line = hash + " " + name + "\n";
  if (m_journal >= 0 &&
      write(m_journal, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
    fdatasync(m_journal);
}

bool batch_manifest::done(const std::string& output, const std::string& key) const {
  std::error_code ec;
  // A recorded output that has since been deleted counts as not done.
  if (!fs::is_regular_file(output, ec)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_hashes.find(file_name(output));
  return it != m_hashes.end() && it->second == fnv1a64_hex(key);
}

void batch_manifest::record(const std::string& output, const std::string& key) {
  const std::string hash = fnv1a64_hex(key);
  // Synced before the line is written, and outside the lock, so a slow disk does not hold up the
  // other workers' lookups.
  sync_file(output);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hashes[file_name(output)] = hash;
  append(file_name(output), hash);
}

void batch_manifest::forget(const std::string& output) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hashes.erase(file_name(output)) != 0) append(file_name(output), FORGOTTEN);
}

// Through its own temporary file and rename, not move_into_place: the
// records of what was made count most when the run was asked to stop.
bool batch_manifest::save(std::string& error) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string tmp = temporary_path(m_path);
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << MANIFEST_HEADER << "\n";
    for (const auto& [name, hash] : m_hashes) f << hash << " " << name << "\n";
    f.flush();
    // The stream's state after the flush shows whether the writes were accepted, so a short file
    // is not renamed over the old manifest.
    if (f && std::rename(tmp.c_str(), m_path.c_str()) == 0) return true;
  }
  std::remove(tmp.c_str());
  error = m_path + ": cannot write the manifest";
  return false;
}

}  // namespace lumora_tool
