#include "pipeline/prepare_raw.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "hscaler/zeb_scaler.h"
#include "pipeline/prepare_rows.h"
#include "post_proc/bayer/raw_bands.h"
#include "post_proc/rgb_planar/rgb_planar_processor.h"
#include "utils/vector/vector_size.h"

namespace Lumora {

raw_frame_t raw_frame_of(const frame_view& in) {
  const auto order = static_cast<bayer_order>(static_cast<int>(in.format) -
                                              static_cast<int>(pixel_format::bayer_bggr));
  return {in.planes[0], in.width, in.height, in.strides[0], order, in.bits, in.packing};
}

namespace {

raw_settings_t raw_settings_of(const pipeline_settings& s) {
  return {s.black_level, s.raw_gains, s.demosaic};
}

// Work bytes of one band's demosaic, rounded up so that no two bands share
// a cache line.
size_t band_work_bytes(const frame_view& in, const pipeline_settings& s) {
  return zeb_scaler::round_up_to_mulNVEC(
      static_cast<uint32_t>(raw_bands_work_bytes(raw_frame_of(in), s.demosaic)));
}

// The demosaicked frame's rows of a window, each staged row zeroed from its
// samples to its end rounded up to 128 bytes, as every staged row is. Each
// band of the scaling demosaics into its own ring of raw rows (share `b` of
// the work memory): a band reads the raw rows around its own, mirrored only
// at the frame's edges, so its bytes do not depend on where it starts.
class raw_rgb_rows final : public rgb_row_source {
 public:
  raw_rgb_rows(const frame_view& in, const pipeline_settings& s, uint8_t* work, size_t share)
      : m_frame(raw_frame_of(in)), m_settings(raw_settings_of(s)), m_work(work), m_share(share) {
    // Set before any band runs: every band's thread reads it.
    for (band_stage& b : m_bands) b.owner = this;
  }
  int width() const override { return demosaicked_width(m_frame, m_settings.demosaic); }
  int height() const override { return demosaicked_height(m_frame, m_settings.demosaic); }
  int planes() const override { return 3; }
  zeb_scaler::band_source window(const scale_window& from) override {
    m_from = from;
    return band(0);
  }

 private:
  struct band_stage {
    raw_rgb_rows* owner = nullptr;
    std::optional<raw_bands> rows;
  };

  // Band b's source; its ring is made ready once per window.
  zeb_scaler::band_source band(int b) {
    band_stage& stage = m_bands[b];
    if (m_work != nullptr) stage.rows.emplace(m_frame, m_settings, m_work + b * m_share);
    return {&raw_rgb_rows::fill, &stage, 3, nullptr, &raw_rgb_rows::split};
  }

  static zeb_scaler::band_source split(const void* ctx, int b) {
    return static_cast<const band_stage*>(ctx)->owner->band(b);
  }

  static int fill(const void* ctx, int first, int last, uint8_t* const* stage, unsigned int pitch) {
    auto* band = static_cast<band_stage*>(const_cast<void*>(ctx));
    const scale_window& w = band->owner->m_from;
    band->rows->rows(w.y + first, w.y + last, stage, pitch, w.x, w.width);
    const size_t tail = zeb_scaler::round_up_to_mulNVEC(static_cast<uint32_t>(w.width)) - w.width;
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < last - first; ++r)
        std::memset(stage[k] + static_cast<size_t>(r) * pitch + w.width, 0, tail);
    return res_OK;
  }

  raw_frame_t m_frame;
  raw_settings_t m_settings;
  uint8_t* m_work;
  size_t m_share;
  scale_window m_from{};
  band_stage m_bands[RgbPlanarProcessor::MAX_BANDS];
};

}  // namespace

pipeline_result check_raw_view(const frame_view& in, const pipeline_settings& s) {
  raw_frame_t f = raw_frame_of(in);
  f.stride = SIZE_MAX;  // the stride is the view's memory, checked with its planes
  const raw_status r = raw_frame_check(f, raw_settings_of(s));
  if (r == raw_status::ok) return accepted();
  const bool view = r == raw_status::bad_size || r == raw_status::bad_bits;
  std::string what = std::string(pixel_format_name(in.format)) + " " + std::to_string(in.width) +
                     "x" + std::to_string(in.height) + " of " + std::to_string(in.bits) +
                     (in.packing == raw_packing::mipi ? " bits MIPI-packed" : " bits");
  if (r == raw_status::bad_black)
    what += ": a black level of " + std::to_string(s.black_level);
  else if (r == raw_status::bad_gains)
    what += ": raw gains of " + std::to_string(s.raw_gains[0]) + "," +
            std::to_string(s.raw_gains[1]) + "," + std::to_string(s.raw_gains[2]);
  return refusal(view ? pipeline_status::bad_view : pipeline_status::bad_settings,
                 what + ": " + raw_status_text(r));
}

pipeline_result plan_raw_route(const frame_view& in, const pipeline_settings& s) {
  raw_rgb_rows rows(in, s, nullptr, 0);
  return plan_rgb_source(rows, s);
}

pipeline_result prepare_raw(const frame_view& in, const pipeline_settings& s, prepare_buffers& b,
                            planar_frame& out) {
  const size_t share = band_work_bytes(in, s);
  if (!fit_buffer(b.raw_rows, share * static_cast<size_t>(b.bands))) return no_work_memory();
  raw_rgb_rows rows(in, s, b.raw_rows.get(), share);
  return prepare_rgb_source(rows, s, b, out);
}

}  // namespace Lumora
