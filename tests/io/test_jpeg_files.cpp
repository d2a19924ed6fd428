// JPEG files: round trips of grey and colour images in both chroma layouts,
// progressive files, and the files refused (CMYK, other component counts,
// damaged, truncated, huge headers), with what a damaged file costs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "io/image.h"
#include "io/image_file.h"
#include "io/io_test_support.h"
#include "io/jpeg_test_files.h"

using namespace Lumora::io;
using namespace lumora_io_test;

namespace {

// Writes JPEG files with write_image or with libjpeg directly, reads them back through read_image,
// and checks the pixels, the refusals and the memory used. The pictures made here use the same
// smooth_sample formula as write_test_jpeg, so a file from either writer can be compared with a
// picture built in memory. JPEG is lossy, so the comparison is a largest allowed difference per
// sample. Damaged files are made by cutting, overwriting or patching the bytes of good ones.
image smooth_image(int w, int h, int channels) {
  image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < channels; ++k) img.pixels.push_back(smooth_sample(x, y, k));
  return img;
}

// Runs over the samples of `a` and indexes `b` with the same counter, so `b` must hold at least as
// many. Samples are promoted to int before subtracting, so a negative difference does not wrap.
int max_difference(const image& a, const image& b) {
  int d = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) d = std::max(d, std::abs(a.pixels[i] - b.pixels[i]));
  return d;
}

TEST(JpegFiles, RoundTripsGreyAndColourInBothChromaLayouts) {
  scratch_dir dir;
  // `luma_factor` is the horizontal sampling factor expected of the first component: 2 when chroma
  // is stored at half width, otherwise 1. The 4:2:0 case is allowed the largest error because its
  // chroma is averaged over neighbouring pixels. The names also vary the extension and its case.
  struct round_trip {
    int channels;
    bool chroma_420;
    const char* name;
    int luma_factor;
    int max_error;
  } cases[] = {{1, false, "grey.jpg", 1, 3},
               {3, false, "colour.jpeg", 1, 4},
               {3, true, "colour420.JPG", 2, 8}};
  for (const round_trip& c : cases) {
    // Neither 97 nor 61 is a multiple of 8, so the last blocks of rows and columns are only partly
    // filled and the size read back must not be rounded up.
    const image in = smooth_image(97, 61, c.channels);
    write_options opts;
    opts.jpeg_subsampling_420 = c.chroma_420;
    std::string error;
    ASSERT_TRUE(write_image(dir.file(c.name), in, error, opts)) << error;
    image back;
    const read_result r = read_image(dir.file(c.name), back);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(back.width, 97);
    ASSERT_EQ(back.height, 61);
    ASSERT_EQ(back.channels, c.channels);
    EXPECT_LE(max_difference(in, back), c.max_error) << c.name;
    if (c.channels == 3) {
      EXPECT_EQ(luma_sampling(dir.file(c.name)).first, c.luma_factor);
    }
  }
  // The quality is the encoder's: lower quality, smaller file.
  const image in = smooth_image(97, 61, 3);
  write_options low;
  low.jpeg_quality = 20;
  std::string error;
  ASSERT_TRUE(write_image(dir.file("low.jpg"), in, error, low)) << error;
  // colour.jpeg holds the same picture and was written in the loop above with jpeg_quality left at
  // its default.
  EXPECT_LT(file_bytes(dir.file("low.jpg")).size(), file_bytes(dir.file("colour.jpeg")).size());
}

TEST(JpegFiles, ProgressiveFilesAreRead) {
  scratch_dir dir;
  for (int components : {1, 3}) {
    const std::string path = dir.file("progressive.jpg");
    // libjpeg wants the colour space to agree with the component count, so one component goes with
    // JCS_GRAYSCALE. Each pass overwrites the same file.
    write_test_jpeg(path, 130, 70, {components, components == 1 ? JCS_GRAYSCALE : JCS_RGB, true});
    image back;
    const read_result r = read_image(path, back);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(back.channels, components);
    // For RGB input libjpeg's defaults store chroma at half size both ways, hence the same
    // allowance as the 4:2:0 round trip.
    EXPECT_LE(max_difference(smooth_image(130, 70, components), back), 8);
  }
}

TEST(JpegFiles, RefusedFilesNameTheReason) {
  scratch_dir dir;
  write_test_jpeg(dir.file("cmyk.jpg"), 32, 16, {4, JCS_CMYK, false});
  write_test_jpeg(dir.file("two.jpg"), 32, 16, {2, JCS_UNKNOWN, false});
  write_test_jpeg(dir.file("good.jpg"), 256, 128, {});
  const std::string good = file_bytes(dir.file("good.jpg"));
  put_file(dir.file("truncated.jpg"), good.substr(0, good.size() / 2));
  std::string corrupt = good;
  // Overwrites 64 bytes in place. The length stays right, so this file is wrong in content where
  // truncated.jpg is short.
  std::fill(corrupt.begin() + static_cast<long>(good.size() / 2),
            corrupt.begin() + static_cast<long>(good.size() / 2) + 64, '\x5A');
  put_file(dir.file("corrupt.jpg"), corrupt);
  put_file(dir.file("five.jpg"), headers_only_jpeg(5));
  // 40000 still fits the 16-bit size fields (0x9C40), but the image would be 4.8 billion samples.
  // huge_prog.jpg claims 900 million and meets a different refusal.
  put_file(dir.file("huge.jpg"), with_frame_size(good, 40000, 40000));
  // 900 MB of grey samples, decoded through 1.8 GB of coefficients.
  write_test_jpeg(dir.file("prog.jpg"), 64, 64, {1, JCS_GRAYSCALE, true});
  put_file(dir.file("huge_prog.jpg"),
           with_frame_size(file_bytes(dir.file("prog.jpg")), 30000, 30000));
  put_file(dir.file("empty_rows.jpg"), with_frame_size(good, 256, 0));
  // Forty bytes end inside the tables that libjpeg writes ahead of the frame header, so no image
  // size can be read.
  put_file(dir.file("header_only.jpg"), good.substr(0, 40));
  struct refused {
    const char* name;
    const char* says;
  } cases[] = {
      {"cmyk.jpg", "CMYK"},
      {"two.jpg", "other than 1 or 3 components"},
      {"five.jpg", "other than 1 or 3 components"},
      {"truncated.jpg", "damaged JPEG"},
      {"corrupt.jpg", "damaged JPEG"},
      {"huge.jpg", "too large"},
      {"huge_prog.jpg", "too much memory"},
      {"empty_rows.jpg", "damaged JPEG"},
      {"header_only.jpg", "damaged JPEG"},
  };
  for (const refused& c : cases) {
    image img;
    const read_result r = read_image(dir.file(c.name), img);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << c.name << ": " << r.error;
    // Holds for truncated.jpg and corrupt.jpg too, whose headers are intact: a failed read leaves
    // no partial picture with the caller.
    EXPECT_EQ(img.pixels.size(), 0u) << c.name;
  }
}

// A small file claiming a huge image is refused at the first missing data,
// having touched only the rows it held.
TEST(JpegFiles, ShortFilesCostOnlyWhatTheyHold) {
  scratch_dir dir;
  write_test_jpeg(dir.file("base.jpg"), 64, 64, {});
  write_test_jpeg(dir.file("prog.jpg"), 64, 64, {1, JCS_GRAYSCALE, true});
  // Only the size fields change and the scan still holds 64x64 pixels. The claimed size must stay
  // below the limits met by the huge files above, so that the reader starts decoding and fails on
  // the missing data instead.
  put_file(dir.file("short_base.jpg"),
           with_frame_size(file_bytes(dir.file("base.jpg")), 18000, 18000));
  put_file(dir.file("short_prog.jpg"),
           with_frame_size(file_bytes(dir.file("prog.jpg")), 18000, 18000));
  // The peak never falls, so the baseline is read after the files are made and one value serves
  // both reads.
  const long before = peak_rss_kib();
  for (const char* name : {"short_base.jpg", "short_prog.jpg"}) {
    image img;
    const read_result r = read_image(dir.file(name), img);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.error.find("damaged JPEG"), std::string::npos) << name << ": " << r.error;
    EXPECT_FOOTPRINT_BELOW(peak_rss_kib() - before, 64 * 1024) << name;
  }
  SKIP_IF_FOOTPRINT_UNMEASURED();
}

}  // namespace
