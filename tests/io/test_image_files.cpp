// Reading image files directly: what a damaged file costs.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "io/image.h"
#include "io/image_file.h"
#include "io/io_test_support.h"

using namespace Lumora::io;
using lumora_io_test::peak_rss_kib;
using lumora_io_test::scratch_dir;

namespace {

// Builds PNM and PNG files byte by byte in a scratch folder, reads them back through read_image or
// read_grey_samples, and checks the samples, the error texts and the peak memory. The PNG helpers
// stack: big-endian words go into chunks, chunks into whole files, and zlib supplies the checksums
// and the packed rows. Expected samples are worked out again from the same formulas that filled
// the file, so no second image reader is involved. Memory checks compare against a baseline taken
// after the input files are written.
void put_be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
}

// The length counts the body alone, while the CRC covers the kind and the body, which is why the
// two are joined first. Exactly four characters of `kind` are read. An empty body still gives a
// complete chunk of 12 bytes: length 0, kind and CRC.
void put_chunk(std::string& png, const char* kind, const std::string& body) {
  put_be32(png, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(kind, 4) + body;
  png += typed;
  put_be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                            static_cast<uInt>(typed.size()))));
}

// A valid PNG header for an RGB image of w x h, then one compressed row of
// data only.
std::string short_png(uint32_t w, uint32_t h) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // Depth 8, colour type 2 (RGB), then compression, filter and interlace methods 0. The explicit
  // length 5 is needed because the zero bytes would otherwise end the string.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  put_chunk(png, "IHDR", ihdr);
  // One filter byte (0, no filter) and three bytes per pixel: 54001 bytes at a width of 18000. The
  // packed stream is complete in itself but holds one row, however many the header claims.
  const std::string row(1 + 3 * static_cast<size_t>(w), '\0');
  uLongf len = compressBound(static_cast<uLong>(row.size()));
  std::string packed(len, '\0');
  // `len` goes in as the room available and comes back as the bytes used, so the resize below must
  // follow or the IDAT body would carry unused zeros at its end.
  compress(reinterpret_cast<Bytef*>(packed.data()), &len,
           reinterpret_cast<const Bytef*>(row.data()), static_cast<uLong>(row.size()));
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
  // The header claims 18000 * 18000 * 3 = 972,000,000 bytes of samples and ten follow.
  std::ofstream(dir.file("short.ppm"), std::ios::binary) << "P6\n18000 18000\n255\n"
                                                         << std::string(10, 'x');
  std::ofstream(dir.file("short.png"), std::ios::binary) << short_png(18000, 18000);
  std::ofstream(dir.file("exact.pgm"), std::ios::binary) << "P5 3 2 255\n" << std::string(6, 'y');
  // Taken once the files are written, so building them does not count towards the reads.
  const long before = peak_rss_kib();
  image img;
  const read_result r = read_image(dir.file("short.ppm"), img);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "file is truncated");
  // 64 * 1024 KiB is 64 MiB, far below the 927 MiB or so that the header claims.
  EXPECT_FOOTPRINT_BELOW(peak_rss_kib() - before, 64 * 1024);
  const read_result png = read_image(dir.file("short.png"), img);
  EXPECT_FALSE(png.ok);
  EXPECT_NE(png.error.find("damaged PNG"), std::string::npos) << png.error;
  EXPECT_FOOTPRINT_BELOW(peak_rss_kib() - before, 64 * 1024);
  // 3 * 2 grey samples with not a byte to spare: the check for short files must not refuse a file
  // that is exactly full.
  const read_result exact = read_image(dir.file("exact.pgm"), img);
  ASSERT_TRUE(exact.ok) << exact.error;
  EXPECT_EQ(img.pixels, std::vector<uint8_t>(6, 'y'));
  // Has to stay last, because GTEST_SKIP returns from the test and would cut off the checks after
  // it.
  SKIP_IF_FOOTPRINT_UNMEASURED();
}

// Plain (ASCII) and binary PGM/PPM at every depth: each sample comes to 8
// bits as round(v * 255 / maxval).
TEST(ImageFiles, PnmOfEveryDepthPlainAndBinary) {
  scratch_dir dir;
  // Binary samples above a maxval of 255 take two bytes, high byte first: 1023 becomes 03 FF.
  const auto be16 = [](std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += {static_cast<char>(v >> 8), static_cast<char>(v & 255)};
    return s;
  };
  // Between them the cases have comments inside the header, headers on one line or several, tabs
  // and blank lines between samples, a last sample with no newline after it, and binary samples of
  // one and of two bytes.
  const struct {
    std::string file;
    int maxval;
    std::vector<int> samples;  // as written
    int channels;
  } cases[] = {
      {"P3\n# a comment\n2 1 # another\n255\n1 2 3\n250 251 255\n",
       255,
       {1, 2, 3, 250, 251, 255},
       3},
      {"P2 3 1 15\n0 7 15", 15, {0, 7, 15}, 1},
      {"P3\n1 1\n65535\n65535 32768 1\n", 65535, {65535, 32768, 1}, 3},
      {"P2\n2 2\n1000\n  999\n\n1 500\t2\n", 1000, {999, 1, 500, 2}, 1},
      {"P5 3 1 100\n" + std::string("\x00\x32\x64", 3), 100, {0, 50, 100}, 1},
      {"P6 1 1 1023\n" + be16({1023, 512, 3}), 1023, {1023, 512, 3}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 12));
    std::ofstream(dir.file("in.pnm"), std::ios::binary) << c.file;
    image img;
    const read_result r = read_image(dir.file("in.pnm"), img);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(img.channels, c.channels);
    std::vector<uint8_t> want;
    // lround takes halves upwards here, so 50 of 100 gives 127.5 and then 128; a reader that cut
    // off the fraction would give 127.
    for (int v : c.samples) want.push_back(static_cast<uint8_t>(std::lround(v * 255.0 / c.maxval)));
    EXPECT_EQ(img.pixels, want);
  }
  // Each file breaks one rule: 11 exceeds a maxval of 10, five plain samples stand where six are
  // due, or three bytes where a two-byte RGB pixel needs six. A maxval of 0 and one of 70000 are
  // refused with different messages.
  const struct {
    std::string file;
    std::string says;
  } refusals[] = {
      {"P2 2 1 10\n3 11\n", "a sample above the maxval"},
      {"P5 2 1 10\n\x03\x0b", "a sample above the maxval"},
      {"P3 2 1 255\n1 2 3 4 5", "file is truncated"},
      {"P3 1 1 255\n1 2 x\n", "samples are numbers"},
      {"P2 1 1 0\n0\n", "maxval 0 outside 1 to 65535"},
      {"P2 1 1 70000\n0\n", "damaged PGM/PPM header"},
      {"P6 1 1 1023\n\x03\xff\x02", "file is truncated"},
  };
  for (const auto& c : refusals) {
    std::ofstream(dir.file("bad.pnm"), std::ios::binary) << c.file;
    image img;
    const read_result r = read_image(dir.file("bad.pnm"), img);
    EXPECT_FALSE(r.ok) << c.file;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << c.file << ": " << r.error;
  }
}

namespace {

// A 16-bit PNG of colour type `type` (0 grey, 2 RGB, 4 grey + alpha, 6 RGBA)
// whose samples are `sample(i)` in file order.
std::string png16(uint32_t w, uint32_t h, int type, int channels, uint16_t (*sample)(size_t)) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // The brace list keeps the zero bytes that a plain literal would stop at. The first byte is the
  // depth, 16.
  ihdr += std::string{'\x10', static_cast<char>(type), '\0', '\0', '\0'};
  put_chunk(png, "IHDR", ihdr);
  std::string rows;
  // Counts samples across rows and leaves out the filter bytes, so sample c of pixel p is number p
  // * channels + c. The tests rely on that to recompute what they expect.
  size_t i = 0;
  for (uint32_t y = 0; y < h; ++y) {
    // Filter 0 on every row means the bytes that follow are the samples themselves, not
    // differences.
    rows += '\0';
    for (uint32_t x = 0; x < w * static_cast<uint32_t>(channels); ++x, ++i) {
      const uint16_t v = sample(i);
      rows += static_cast<char>(v >> 8);
      rows += static_cast<char>(v & 0xFF);
    }
  }
  uLongf len = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(len, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &len,
           reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
  packed.resize(len);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

// Wraps modulo 65536 and jumps between neighbours: 977, 35077, 3641 for i = 0, 1, 2. Swapped bytes
// or a channel read from the wrong place therefore show up as wrong values.
uint16_t sample16(size_t i) { return static_cast<uint16_t>(i * 4099 + 977 + (i % 7) * 30001); }

}  // namespace

// 16-bit samples reduced by round(v16 / 257) = (v16 * 255 + 32895) >> 16,
// alpha dropped, grey kept as one channel; no gamma conversion on the way.
TEST(ImageFiles, SixteenBitPngsAreReducedBySampleAndLoseTheirAlpha) {
  struct kind {
    int type, channels, kept;
  };
  for (const kind k : {kind{0, 1, 1}, kind{2, 3, 3}, kind{4, 2, 1}, kind{6, 4, 3}}) {
    SCOPED_TRACE(k.type);
    scratch_dir dir;
    const uint32_t w = 9, h = 7;
    std::ofstream(dir.file("in.png"), std::ios::binary)
        << png16(w, h, k.type, k.channels, sample16);
    image img;
    const read_result r = read_image(dir.file("in.png"), img);
    ASSERT_TRUE(r.ok) << r.error;
    // True for types 4 and 6 only, where two channels become one and four become three.
    EXPECT_EQ(r.alpha_dropped, k.channels != k.kept);
    ASSERT_EQ(img.channels, k.kept);
    ASSERT_EQ(img.pixels.size(), size_t{w} * h * k.kept);
    for (size_t p = 0; p < size_t{w} * h; ++p)
      for (int c = 0; c < k.kept; ++c) {
        // Steps by the channels in the file but stops at those kept, which passes over alpha.
        // Green of RGBA pixel 1 is sample 1 * 4 + 1 = 5.
        const uint32_t v16 = sample16(p * k.channels + c);
        // For 977 this is (249135 + 32895) >> 16 = 4, where taking just the high byte would give
        // 3.
        ASSERT_EQ(img.pixels[p * k.kept + c], static_cast<uint8_t>((v16 * 255 + 32895) >> 16));
      }
  }
}

// Grey samples as the file holds them: a 16-bit PNG's words and a PGM's
// values, binary or plain, none rescaled; what is not one grey plane is
// refused by name.
TEST(ImageFiles, GreySamplesKeepTheirValues) {
  scratch_dir dir;
  const uint32_t w = 9, h = 7;
  std::ofstream(dir.file("g.png"), std::ios::binary) << png16(w, h, 0, 1, sample16);
  grey_samples g;
  read_result r = read_grey_samples(dir.file("g.png"), g);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(g.bytes_per_sample, 2);
  EXPECT_EQ(g.max_value, 65535);
  ASSERT_EQ(g.data.size(), size_t{w} * h * 2);
  // The buffer holds the low byte first, the reverse of the order in the PNG, so the words are put
  // together from bytes here.
  for (size_t p = 0; p < size_t{w} * h; ++p)
    ASSERT_EQ(g.data[2 * p] | g.data[2 * p + 1] << 8, static_cast<int>(sample16(p))) << p;

  struct pgm_case {
    std::string header;
    long maxval;
    bool plain;
  };
  for (const pgm_case& c :
       {pgm_case{"P5\n9 7\n1023\n", 1023, false}, pgm_case{"P2\n9 7\n4095\n", 4095, true},
        pgm_case{"P5 9 7 200\n", 200, false}}) {
    SCOPED_TRACE(c.header);
    std::string file = c.header;
    for (size_t p = 0; p < size_t{w} * h; ++p) {
      // The modulus is maxval + 1, so values stay within 0 to maxval. With 200, pixel 1 holds 131
      // and pixel 2 holds 262 - 201 = 61.
      const long v = static_cast<long>(p * 131 % (c.maxval + 1));
      if (c.plain)
        file += std::to_string(v) + " ";
      else if (c.maxval > 255)
        file += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
      else
        file += static_cast<char>(v);
    }
    std::ofstream(dir.file("g.pgm"), std::ios::binary) << file;
    r = read_grey_samples(dir.file("g.pgm"), g);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(g.max_value, c.maxval);
    // Sample width follows the maxval, not the file's form: the plain file with 4095 also comes
    // back as two bytes per sample.
    ASSERT_EQ(g.bytes_per_sample, c.maxval > 255 ? 2 : 1);
    for (size_t p = 0; p < size_t{w} * h; ++p) {
      const int v = g.bytes_per_sample == 2 ? g.data[2 * p] | g.data[2 * p + 1] << 8 : g.data[p];
      ASSERT_EQ(v, static_cast<long>(p * 131 % (c.maxval + 1))) << p;
    }
  }

  struct refusal {
    std::string name;
    std::string bytes;
    std::string says;
  };
  std::ostringstream rgb16;
  rgb16 << png16(w, h, 2, 3, sample16);
  std::ostringstream grey_alpha;
  grey_alpha << png16(w, h, 4, 2, sample16);
  // The two PNGs and the PPM are well formed and refused for their kind alone. In big.pgm the
  // bytes 04 01 make 1025, above its maxval of 1023.
  for (const refusal& c :
       {refusal{"rgb.png", rgb16.str(), "the PNG holds RGB samples"},
        refusal{"ga.png", grey_alpha.str(), "the PNG holds grey samples with alpha"},
        refusal{"c.ppm", "P6\n1 1\n255\nabc", "a PPM file holds RGB samples"},
        refusal{"big.pgm", "P5\n1 1\n1023\n\x04\x01", "a sample above the maxval"},
        refusal{"x.raw", "not an image", "not a PNG or PGM file"}}) {
    std::ofstream(dir.file(c.name), std::ios::binary) << c.bytes;
    r = read_grey_samples(dir.file(c.name), g);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << c.name << ": " << r.error;
  }
}
