/*
 * Declares the command-line options for raw Bayer frames, checks them against the input format and
 * copies them into the pipeline settings. Parsing fills raw_options; resolve_raw_options then
 * derives the bits and packing and refuses bad values. apply_raw_options copies without checking,
 * so it relies on a successful resolve before it.
 */
#include "raw_options.h"

namespace lumora_tool {

using namespace Lumora;

void add_raw_options(CLI::App& c, raw_options& o) {
  c.add_option("--bits", o.bits,
               "Bayer inputs: significant bits per sample: 8, 9 to 16 in 16-bit little-endian "
               "containers, or 10 or 12 with --packing mipi (default 8)");
  c.add_option("--packing", o.packing,
               "Bayer inputs: none (bytes or 16-bit containers) or mipi (MIPI CSI-2 RAW10 / "
               "RAW12)")
      ->check(CLI::IsMember({"none", "mipi"}));
  // A callback rather than a plain binding, because 0 is a valid black level: black_given lets
  // given() notice an explicit --black-level 0.
  c.add_option_function<int>(
      "--black-level",
      [&o](int v) {
        o.black_level = v;
        o.black_given = true;
      },
      "Bayer inputs: subtracted from every sample, in the samples' bits (default 0)");
  c.add_option("--raw-gains", o.gains,
               "Bayer inputs: gains R,G,B before the demosaic, 8.8 fixed point (256 is 1.0), "
               "0 to 4096 each")
      ->delimiter(',')
      ->expected(3);
  c.add_option("--demosaic", o.demosaic,
               "Bayer inputs: mhc (the default; 5x5 Malvar-He-Cutler, the full size) or quad "
               "(each 2x2 cell one pixel, half the size)")
      ->check(CLI::IsMember({"mhc", "quad"}));
}

bool is_bayer(pixel_format f) {
  return f == pixel_format::bayer_bggr || f == pixel_format::bayer_rggb ||
         f == pixel_format::bayer_grbg || f == pixel_format::bayer_gbrg;
}

bool resolve_raw_options(const raw_options& o, pixel_format format, int& bits, raw_packing& packing,
                         std::string& error) {
  // Set before any check, so a non-Bayer input given none of these options still gets 8 bits and
  // no packing.
  bits = 8;
  packing = raw_packing::none;
  if (!is_bayer(format)) {
    if (o.given())
      error =
          "--bits, --packing, --black-level, --raw-gains and --demosaic apply to Bayer inputs "
          "(--in-format bayer_*)";
    return !o.given();
  }
  packing = o.packing == "mipi" ? raw_packing::mipi : raw_packing::none;
  // An explicit --bits wins; without it MIPI packing means 10 and everything else 8.
  bits = o.bits != 0 ? o.bits : packing == raw_packing::mipi ? 10 : 8;
  if (packing == raw_packing::mipi && bits != 10 && bits != 12) {
    error = "--bits " + std::to_string(bits) + ": MIPI packing holds 10 or 12 bits";
    return false;
  }
  if (bits < 8 || bits > 16) {
    error =
        "--bits " + std::to_string(bits) + ": samples hold 8 bits, or 9 to 16 in 16-bit containers";
    return false;
  }
  // Without --bits a PNG or PGM file gives the depth: the frame's check
  // then holds the black level to it.
  const int full = o.bits == 0 && packing == raw_packing::none ? 65535 : (1 << bits) - 1;
  // The black level must stay below full scale: --bits 10 gives full = 1023, so 1022 passes and
  // 1023 is refused.
  if (o.black_level < 0 || o.black_level >= full) {
    error = "--black-level " + std::to_string(o.black_level) + ": the black level is 0 to " +
            std::to_string(full - 1) + ", below the " + std::to_string(bits) + "-bit full scale " +
            std::to_string(full);
    return false;
  }
  for (int g : o.gains)
    if (g < 0 || g > MAX_RAW_GAIN) {
      error = "--raw-gains: each gain is 0 to 4096 (256 is 1.0), got " + std::to_string(g);
      return false;
    }
  return true;
}

void apply_raw_options(const raw_options& o, pipeline_settings& s) {
  s.black_level = o.black_level;
  // Without --raw-gains the vector is empty and the settings keep the gains they already hold.
  if (o.gains.size() == 3) s.raw_gains = {o.gains[0], o.gains[1], o.gains[2]};
  s.demosaic = o.demosaic == "quad" ? demosaic_method::quad : demosaic_method::mhc;
}

}  // namespace lumora_tool
