#pragma once

// The element's properties: set from any thread, taken as a whole at the
// start of each frame, so a change applies from the next frame on.

#include <array>
#include <mutex>
#include <string>

#include "pipeline/pipeline.h"

namespace lumora_gst {

class element_settings {
 public:
  element_settings();

  void set_rotate(int degrees);
  void set_mode(Lumora::scale_mode mode);
  void set_pad(Lumora::pad_mode pad);
  void set_edge(Lumora::scaler_edge edge);
  // The most threads a frame runs on: 0 one per core, a count above the
  // cores one per core.
  void set_threads(unsigned int threads);
  void set_gamma(double gamma);
  // A file read at once; null or empty: back to the gamma curve.
  void set_lut(const char* path);
  // Channel k (R, G, B): "SUB,ADD,GAIN,SHIFT", three values 0 to 255 and a
  // shift 0 to 7.
  void set_wb(int k, const char* text);
  // Bayer input: the black level, the raw gains "R,G,B" (each 0 to 4096,
  // 256 is 1.0) and the demosaic.
  void set_black_level(int level);
  void set_raw_gains(const char* text);
  void set_demosaic(Lumora::demosaic_method method);

  int rotate() const;
  Lumora::scale_mode mode() const;
  Lumora::pad_mode pad() const;
  Lumora::scaler_edge edge() const;
  unsigned int threads() const;
  double gamma() const;
  std::string lut() const;
  std::string wb(int k) const;
  int black_level() const;
  std::string raw_gains() const;
  Lumora::demosaic_method demosaic() const;

  // The settings of the next frame (the output's size and layout left to
  // the caller), or false with the first value that was refused.
  bool snapshot(Lumora::pipeline_settings& s, std::string& error) const;

 private:
  mutable std::mutex m_mutex;
  Lumora::pipeline_settings m_settings;
  unsigned int m_threads = 1;
  double m_gamma = 1.0;
  std::string m_lut_path;
  Lumora::gamma_correction_params_t m_lut{};
  std::array<std::string, 3> m_wb_text;
  // Why gamma, lut or a wb value cannot be used; empty when it can.
  std::string m_gamma_error;
  std::string m_lut_error;
  std::array<std::string, 3> m_wb_error;
  std::string m_gains_text = "256,256,256";
  std::string m_gains_error;
};

}  // namespace lumora_gst
