// The tool on raw frames of every kind of pixel format: the picture it
// writes is the pipeline's on a view of the file's bytes, and a file of the
// wrong length, an unknown name or a format scale cannot write is refused
// with the format and the numbers, leaving nothing behind.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "io/image.h"
#include "pipeline/pipeline.h"
#include "tool_runner.h"

using namespace lumora_tool_test;

namespace {

using Lumora::pixel_format;

constexpr int W = 71, H = 45;

// The bytes of a raw W x H frame: planes one after the other, tight rows.
std::vector<uint8_t> raw_bytes(pixel_format f) {
  size_t n = 0;
  for (int k = 0; k < Lumora::pixel_format_planes(f); ++k)
    n += Lumora::pixel_format_row_bytes(f, k, W) * Lumora::pixel_format_rows(f, k, H);
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + i / 97 * 7) ^ (i >> 5));
  return b;
}

void write_file(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The pipeline's RGB888 output on the frame, 64x48 stretched, edges extended.
std::vector<uint8_t> library_output(pixel_format f, const std::vector<uint8_t>& b,
                                    Lumora::yuv_matrix_t matrix) {
  Lumora::frame_view v;
  v.format = f;
  v.width = W;
  v.height = H;
  v.matrix = matrix;
  size_t at = 0;
  for (int k = 0; k < Lumora::pixel_format_planes(f); ++k) {
    v.planes[k] = b.data() + at;
    v.strides[k] = Lumora::pixel_format_row_bytes(f, k, W);
    at += v.strides[k] * Lumora::pixel_format_rows(f, k, H);
  }
  Lumora::pipeline_settings s;
  s.out_width = 64;
  s.out_height = 48;
  s.edge = Lumora::scaler_edge::extend;  // the tool's default
  const Lumora::pipeline_result c = Lumora::FramePipeline::check(v, s);
  EXPECT_TRUE(c.ok()) << c.reason;
  std::vector<uint8_t> out(c.output_bytes + 128);
  auto* dst =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) & ~uintptr_t{127});
  Lumora::FramePipeline p;
  EXPECT_TRUE(p.run(v, s, dst).ok());
  return {dst, dst + c.output_bytes};
}

TEST(RawFormats, EachFormatIsThePipelinesBytesOnTheFile) {
  const pixel_format formats[] = {
      pixel_format::bgra,    pixel_format::xbgr,      pixel_format::bgr,  pixel_format::gray,
      pixel_format::yuyv,    pixel_format::uyvy,      pixel_format::i422, pixel_format::nv21,
      pixel_format::yv12,    pixel_format::i444,      pixel_format::p010, pixel_format::i010,
      pixel_format::i444_10, pixel_format::rgb_planar};
  scratch_dir dir;
  for (const pixel_format f : formats) {
    const std::string name = Lumora::pixel_format_name(f);
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = raw_bytes(f);
    write_file(dir.file("in.raw"), bytes);
    const run_result r =
        run_tool("process " + dir.file("in.raw") + " " + dir.file("out.ppm") + " --in-format " +
                 name + " --in-size 71x45 --size 64x48" + " --matrix bt709");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const Lumora::io::image out = load(dir.file("out.ppm"));
    EXPECT_EQ(out.pixels, library_output(f, bytes, Lumora::LUMORA_YUV_BT709));
  }
}

TEST(RawFormats, WrongLengthsUnknownNamesAndScaleAreRefused) {
  scratch_dir dir;
  write_file(dir.file("cap.raw"), std::vector<uint8_t>(1000, 0x80));
  const std::string in = dir.file("cap.raw") + " " + dir.file("o.png");
  const std::vector<error_case> cases = {
      {"process " + in + " --in-format yuyv --in-size 64x48", 2,
       "a raw yuyv 64x48 frame is 6144 bytes, the file has 1000"},
      {"process " + in + " --in-format i444_10 --in-size 63x47", 2,
       "a raw i444_10 63x47 frame is 17766 bytes"},
      {"process " + in + " --in-format rgb565 --in-size 64x48", 1,
       "unknown pixel format 'rgb565'; the formats are rgbp, rgb, nv12"},
      {"scale " + dir.file("cap.raw") + " " + dir.file("o.raw") +
           " --in-format yuyv --in-size 20x25",
       1, "scale writes raw nv12 or i420 frames; a raw yuyv frame goes through lumora process"},
  };
  expect_failures(dir, cases);
}

}  // namespace
