#pragma once

// Gamma tables from files, as --lut takes them.

#include <array>
#include <string>

#include <lumora/post_proc/gamma_correction.h>

namespace Lumora::io {

// 256 raw bytes, or 256 numbers 0..255 separated by spaces, commas or
// newlines (a file of at most 64 KiB, so a device never read to its end);
// false with a reason (naming the path), lut untouched or partly written,
// otherwise.
[[nodiscard]] bool read_lut_file(const std::string& path, Lumora::gamma_correction_params_t& lut,
                                 std::string& error);

// The same, or a file of 768 values (raw bytes or numbers): one table per
// channel, R, then G, then B. A file of 256 gives all three the same table.
[[nodiscard]] bool read_lut_tables(const std::string& path,
                                   std::array<Lumora::gamma_correction_params_t, 3>& luts,
                                   std::string& error);

}  // namespace Lumora::io
