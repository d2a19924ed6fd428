#include "batch_manifest.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace lumora_tool {

namespace {

constexpr const char* RECORD_DIR = ".lumora-done";

const char* mode_word(Lumora::scale_mode m) {
  return m == Lumora::scale_mode::fit ? "fit" : m == Lumora::scale_mode::fill ? "fill" : "stretch";
}

const char* pad_word(Lumora::pad_mode p) {
  return p == Lumora::pad_mode::zero ? "zero" : p == Lumora::pad_mode::extend ? "extend" : "gray";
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

}  // namespace

std::string batch_options_text(const process_settings& s, const std::string& ext,
                               const write_options& writing, const yuv_input& how) {
  std::string t = "lumora-batch 1\n";
  t += s.out_width == 0 ? std::string("size input\n")
                        : "size " + std::to_string(s.out_width) + "x" +
                              std::to_string(s.out_height) + "\n";
  t += "rotate " + std::to_string(s.rotate_degrees) + "\n";
  t += std::string("mode ") + mode_word(s.mode) + "\n";
  t += std::string("pad ") + pad_word(s.pad) + "\n";
  t += std::string("edge ") + (s.edge == Lumora::scaler_edge::extend ? "extend" : "compliant") + "\n";
  t += std::string("layout ") + (s.rgb888 ? "rgb888" : "planar") + "\n";
  t += "wb";
  for (const Lumora::white_balance_params_t& w : s.wb)
    t += " " + std::to_string(w.sub) + "," + std::to_string(w.add) + "," + std::to_string(w.gain) +
         "," + std::to_string(w.shift);
  t += "\nlut ";
  for (const Lumora::gamma_correction_params_t& g : s.gamma) t += hex(g.lut, sizeof g.lut);
  t += "\next " + ext + "\n";
  if (ext == "jpg") {
    t += "quality " + std::to_string(writing.jpeg_quality) + "\n";
    t += std::string("subsampling ") + (writing.jpeg_subsampling_420 ? "420" : "444") + "\n";
  }
  if (!how.raw) return t + "input image\n";
  return t + "input " + (how.layout == Lumora::LUMORA_YUV420_NV12 ? "nv12 " : "i420 ") +
         std::to_string(how.width) + "x" + std::to_string(how.height) +
         (how.matrix == Lumora::LUMORA_YUV_BT709 ? " bt709" : " bt601") +
         (how.range == Lumora::LUMORA_YUV_FULL ? " full\n" : " limited\n");
}

std::string batch_options_key(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

std::string batch_record_path(const std::string& output) {
  const std::filesystem::path p(output);
  return (p.parent_path() / RECORD_DIR / p.filename()).string();
}

bool batch_output_done(const std::string& output, const std::string& key) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(output, ec)) return false;
  std::ifstream in(batch_record_path(output));
  std::string line;
  return std::getline(in, line) && line == key;
}

bool forget_batch_output(const std::string& output, std::string& error) {
  const std::string record = batch_record_path(output);
  if (std::remove(record.c_str()) == 0 || errno == ENOENT) return true;
  error = record + ": cannot remove: " + std::strerror(errno);
  return false;
}

bool record_batch_output(const std::string& output, const std::string& key, std::string& error) {
  const std::string record = batch_record_path(output);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(record).parent_path(), ec);
  if (ec) {
    error = record + ": cannot create the folder: " + ec.message();
    return false;
  }
  return write_file_in_place(record, [&key](std::ostream& f) { f << key << "\n"; }, error);
}

}  // namespace lumora_tool
