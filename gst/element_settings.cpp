/*
 * Keeps the element's property values behind one mutex and hands them out as one consistent copy.
 * Setters for plain values store them as given; those for gamma, lut, white balance and raw gains
 * check first, and a refused value leaves the last good numbers in m_settings but records an error
 * text. snapshot copies m_settings and fails while such a text stands, so a bad value stops frames
 * until a good one replaces it. Gamma and lut both write m_settings.gamma, and a lut path that is
 * not empty takes precedence.
 */
#include "element_settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "io/lut_file.h"

namespace lumora_gst {

using Lumora::pipeline_settings;

namespace {

const char* const WB_NAMES[3] = {"wb-r", "wb-g", "wb-b"};
const char* const WB_DEFAULT = "0,0,128,7";

// Four numbers separated by commas (blanks around them allowed): SUB, ADD
// and GAIN 0 to 255, SHIFT 0 to 7 (the processor takes it modulo 8).
bool parse_wb(const char* text, Lumora::white_balance_params_t& wb) {
  uint8_t v[4] = {};
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    // strtol skips leading blanks itself, so just the blanks after a number are skipped by hand
    // below: "0, 0 ,128,7" parses as 0, 0, 128 and 7. An empty field leaves end at p and is
    // refused.
    const long n = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || n < 0 || n > (i == 3 ? 7 : 255)) return false;
    v[i] = static_cast<uint8_t>(n);
    p = end;
    while (*p == ' ') ++p;
    // p moves past the comma for the next strtol. At the end of the text the comparison fails and
    // returns at once, so nothing beyond the terminator is read.
    if (i < 3 && *p++ != ',') return false;
  }
  if (*p != '\0') return false;
  wb = {v[0], v[1], v[2], v[3]};
  return true;
}

// Three gains 0 to MAX_RAW_GAIN separated by commas (blanks around them
// allowed).
bool parse_gains(const char* text, std::array<int, 3>& gains) {
  std::array<int, 3> g{};
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || n < 0 || n > Lumora::MAX_RAW_GAIN) return false;
    g[i] = static_cast<int>(n);
    p = end;
    while (*p == ' ') ++p;
    if (i < 2 && *p++ != ',') return false;
  }
  if (*p != '\0') return false;
  // Assigned once the whole text has parsed: set_raw_gains passes m_settings.raw_gains itself,
  // which must keep its last good gains on a refusal.
  gains = g;
  return true;
}

// The curve of a gamma the rule takes; the identity for any other.
Lumora::gamma_correction_params_t gamma_table(double g) {
  return Lumora::gamma_lut(Lumora::gamma_valid(g) ? g : 1.0);
}

// Why a gamma is refused; empty when it is taken.
std::string gamma_error(double g) {
  if (Lumora::gamma_valid(g)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%g", g);
  return std::string("gamma must be a finite number above 0, got ") + text;
}

}  // namespace

// Fields not set here keep the defaults of pipeline_settings. GObject does not call the setters
// for the defaults of properties without a construct flag, so the values a new object holds have
// to agree with the defaults that class_init announces.
element_settings::element_settings() {
  m_settings.edge = Lumora::scaler_edge::extend;
  const Lumora::gamma_correction_params_t identity = Lumora::identity_lut();
  m_settings.gamma = {identity, identity, identity};
  m_wb_text = {WB_DEFAULT, WB_DEFAULT, WB_DEFAULT};
}

void element_settings::set_rotate(int degrees) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings.rotate_degrees = degrees;
}

void element_settings::set_mode(Lumora::scale_mode mode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings.mode = mode;
}

void element_settings::set_pad(Lumora::pad_mode pad) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings.pad = pad;
}

void element_settings::set_edge(Lumora::scaler_edge edge) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings.edge = edge;
}

void element_settings::set_threads(unsigned int threads) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_threads = threads;
  // Counts beyond an int are beyond every machine's cores, which serve them.
  m_settings.threads = static_cast<int>(std::min<unsigned int>(threads, INT_MAX));
}

void element_settings::set_gamma(double gamma) {
  const std::string error = gamma_error(gamma);
  const bool ok = error.empty();
  const Lumora::gamma_correction_params_t lut = gamma_table(gamma);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gamma = gamma;
  m_gamma_error = error;
  // While a lut path is set the curve is not stored; m_gamma still remembers the number, from
  // which set_lut rebuilds the curve once the path is cleared.
  if (ok && m_lut_path.empty()) m_settings.gamma = {lut, lut, lut};
}

void element_settings::set_lut(const char* path) {
  const std::string p = path != nullptr ? path : "";
  // gamma() takes m_mutex itself and std::mutex is not recursive, so this call has to come before
  // the lock below.
  const double g = gamma();
  Lumora::gamma_correction_params_t lut = gamma_table(g);
  std::string error;
  // An empty path skips the read and leaves lut as the gamma curve. The file is read outside the
  // lock, so a frame's snapshot does not wait for the disk.
  if (!p.empty() && !Lumora::io::read_lut_file(p, lut, error)) error = "lut: " + error;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lut_path = p;
  m_lut_error = error;
  if (error.empty()) m_settings.gamma = {lut, lut, lut};
}

// k indexes arrays of three and is not checked here; it must be 0, 1 or 2.
void element_settings::set_wb(int k, const char* text) {
  const std::string t = text != nullptr ? text : WB_DEFAULT;
  Lumora::white_balance_params_t wb{};
  const bool ok = parse_wb(t.c_str(), wb);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_wb_text[k] = t;
  m_wb_error[k] = ok ? ""
                     : std::string(WB_NAMES[k]) +
                           " is SUB,ADD,GAIN,SHIFT: three values 0 to 255, then a shift 0 "
                           "to 7, got '" +
                           t + "'";
  if (ok) m_settings.wb[k] = wb;
}

int element_settings::rotate() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings.rotate_degrees;
}

Lumora::scale_mode element_settings::mode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings.mode;
}

Lumora::pad_mode element_settings::pad() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings.pad;
}

Lumora::scaler_edge element_settings::edge() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings.edge;
}

unsigned int element_settings::threads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_threads;
}

double element_settings::gamma() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_gamma;
}

std::string element_settings::lut() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lut_path;
}

std::string element_settings::wb(int k) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_wb_text[k];
}

void element_settings::set_black_level(int level) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings.black_level = level;
}

void element_settings::set_raw_gains(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gains_text = text != nullptr ? text : "";
  m_gains_error.clear();
  if (!parse_gains(m_gains_text.c_str(), m_settings.raw_gains))
    m_gains_error =
        "raw-gains must be R,G,B, three gains 0 to 4096 (256 is 1.0), got '" + m_gains_text + "'";
}

void element_settings::set_demosaic(Lumora::demosaic_method method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings.demosaic = method;
}

int element_settings::black_level() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings.black_level;
}

std::string element_settings::raw_gains() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_gains_text;
}

Lumora::demosaic_method element_settings::demosaic() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings.demosaic;
}

bool element_settings::snapshot(pipeline_settings& s, std::string& error) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // error must come in empty, since text left in it would make the result false. Later checks
  // overwrite earlier ones, so with several refused values the lut's text wins, then gamma's, then
  // that of raw-gains, then the last refused wb channel's.
  for (const std::string& e : m_wb_error)
    if (!e.empty()) error = e;
  if (!m_gains_error.empty()) error = m_gains_error;
  if (!m_gamma_error.empty()) error = m_gamma_error;
  if (!m_lut_error.empty()) error = m_lut_error;
  s = m_settings;
  return error.empty();
}

}  // namespace lumora_gst
