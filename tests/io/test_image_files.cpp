// Reading image files directly: what a damaged file costs.

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <string>

#include "io/image.h"
#include "io/image_file.h"
#include "io/io_test_support.h"

using namespace Lumora::io;
using lumora_io_test::peak_rss_kib;
using lumora_io_test::scratch_dir;

namespace {

void put_be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
}

void put_chunk(std::string& png, const char* kind, const std::string& body) {
  put_be32(png, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(kind, 4) + body;
  png += typed;
  put_be32(png, static_cast<uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A valid PNG header for an RGB image of w x h, then one compressed row of
// data only.
std::string short_png(uint32_t w, uint32_t h) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  put_chunk(png, "IHDR", ihdr);
  const std::string row(1 + 3 * static_cast<size_t>(w), '\0');
  uLongf len = compressBound(static_cast<uLong>(row.size()));
  std::string packed(len, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(row.data()),
           static_cast<uLong>(row.size()));
  packed.resize(len);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace

// A small file claiming almost a gigabyte of samples must not make the
// reader allocate and clear that gigabyte before it notices.
TEST(ImageFiles, ShortFilesCostOnlyWhatTheyHold) {
  scratch_dir dir;
  std::ofstream(dir.file("short.ppm"), std::ios::binary) << "P6\n18000 18000\n255\n" << std::string(10, 'x');
  std::ofstream(dir.file("short.png"), std::ios::binary) << short_png(18000, 18000);
  std::ofstream(dir.file("exact.pgm"), std::ios::binary) << "P5 3 2 255\n" << std::string(6, 'y');
  const long before = peak_rss_kib();
  image img;
  const read_result r = read_image(dir.file("short.ppm"), img);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "file is truncated");
  EXPECT_FOOTPRINT_BELOW(peak_rss_kib() - before, 64 * 1024);
  const read_result png = read_image(dir.file("short.png"), img);
  EXPECT_FALSE(png.ok);
  EXPECT_NE(png.error.find("damaged PNG"), std::string::npos) << png.error;
  EXPECT_FOOTPRINT_BELOW(peak_rss_kib() - before, 64 * 1024);
  const read_result exact = read_image(dir.file("exact.pgm"), img);
  ASSERT_TRUE(exact.ok) << exact.error;
  EXPECT_EQ(img.pixels, std::vector<uint8_t>(6, 'y'));
  SKIP_IF_FOOTPRINT_UNMEASURED();
}
