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

// Both odd on purpose of the 4:2:0 arithmetic: chroma rounds up to 36 x 23 samples, so a tight
// nv12 frame is 71 * 45 + 72 * 23 = 4851 bytes. The command lines and messages below spell these
// sizes as 71x45 literals, so a change here has to be carried into them.
constexpr int W = 71, H = 45;

// The bytes of a raw W x H frame: planes one after the other, tight rows.
std::vector<uint8_t> raw_bytes(pixel_format f) {
  // The size comes from the library's own row and plane arithmetic, summed over the planes, so it
  // follows the format without a table here.
  size_t n = 0;
  for (int k = 0; k < Lumora::pixel_format_planes(f); ++k)
    n += Lumora::pixel_format_row_bytes(f, k, W) * Lumora::pixel_format_rows(f, k, H);
  std::vector<uint8_t> b(n);
  // The values depend on the index alone, so the file given to the tool and the buffer given to
  // the library agree. Byte 100 is (13100 + 7) ^ 3 = 0x3330, cut to 0x30. Neighbouring bytes
  // differ, so a read from a shifted position shows in the picture.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + i / 97 * 7) ^ (i >> 5));
  return b;
}

void write_file(const std::string& path, const std::vector<uint8_t>& b) {
  // The stream is a temporary: it is destroyed, and so flushed and closed, at the end of this
  // statement, before a later run_tool opens the path. An existing file is truncated, which lets
  // the loops reuse one name.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The pipeline's RGB888 output on the frame, 64x48 stretched, edges extended.
std::vector<uint8_t> library_output(pixel_format f, const std::vector<uint8_t>& b,
                                    Lumora::yuv_matrix_t matrix) {
  // The view points into b and copies no pixels, so b has to stay alive and unresized until run
  // returns.
  Lumora::frame_view v;
  v.format = f;
  v.width = W;
  v.height = H;
  v.matrix = matrix;
  // Walks the planes in the order raw_bytes sized them: each starts where the previous one ended,
  // and its stride is exactly its row bytes. For nv12 that puts plane 1 at byte 3195, after 71 *
  // 45 of luma.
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
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(c.ok()) << c.reason;
  // The 128 spare bytes leave room to round the start up to a multiple of 128, which moves it by
  // at most 127 bytes. The result is copied from dst, not from the start of out, since the two
  // usually differ.
  std::vector<uint8_t> out(c.output_bytes + 128);
  auto* dst =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) & ~uintptr_t{127});
  Lumora::FramePipeline p;
  EXPECT_TRUE(p.run(v, s, dst).ok());
  return {dst, dst + c.output_bytes};
}

TEST(RawFormats, EachFormatIsThePipelinesBytesOnTheFile) {
  // nv12, i420 and rgb888 are not in this list; the stride test further down runs them.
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
    // The sizes here have to agree with W, H and the 64x48 in library_output, and bt709 with the
    // matrix passed to it below. The option is given for the RGB and grey formats too, so they
    // must accept it.
    const run_result r =
        run_tool("process " + dir.file("in.raw") + " " + dir.file("out.ppm") + " --in-format " +
                 name + " --in-size 71x45 --size 64x48" + " --matrix bt709");
    // A failed run ends the test, since there would be no picture to load; a picture that differs
    // is reported and the loop goes on to the next format.
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const Lumora::io::image out = load(dir.file("out.ppm"));
    // Equality covers the length as well: the loaded picture has 64 * 48 * 3 = 9216 bytes, so the
    // pipeline's output must be tight rows of that total.
    EXPECT_EQ(out.pixels, library_output(f, bytes, Lumora::LUMORA_YUV_BT709));
  }
}

TEST(RawFormats, WrongLengthsUnknownNamesAndScaleAreRefused) {
  scratch_dir dir;
  write_file(dir.file("cap.raw"), std::vector<uint8_t>(1000, 0x80));
  const std::string in = dir.file("cap.raw") + " " + dir.file("o.png");
  // Exit code 2 goes with a file that does not fit the stated frame, 1 with a command line that is
  // wrong in itself. The lengths are 64 * 2 * 48 = 6144 for yuyv and 63 * 47 * 3 planes * 2 bytes
  // = 17766 for i444_10. The scale case uses 20x25 because 20 * 2 * 25 is exactly the 1000 bytes
  // present, which leaves the format as the reason for refusal.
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

// A file of `count` frames, each plane's rows `pad` bytes wider than their
// bytes and, with `even_rows`, a 4:2:0 luma plane of odd height followed by
// one more row; every padding byte is 0xEE, which no expected output reads.
// Returns frame `pick` alone, in tight rows (the tool's plain layout).
std::vector<uint8_t> padded_frames(pixel_format f, int count, int pad, bool even_rows, int pick,
                                   std::vector<uint8_t>& file) {
  // Stays empty if pick is not below count, so callers must choose a frame that exists.
  std::vector<uint8_t> tight;
  for (int n = 0; n < count; ++n) {
    std::vector<uint8_t> frame = raw_bytes(f);
    // Shifts the frame's bytes by 37 per frame, modulo 256, so frame 0 is raw_bytes unchanged and
    // frame 2 is 74 higher. Reading the wrong frame then gives a different picture.
    for (uint8_t& b : frame) b = static_cast<uint8_t>(b + 37 * n);
    size_t at = 0;
    for (int k = 0; k < Lumora::pixel_format_planes(f); ++k) {
      const size_t row = Lumora::pixel_format_row_bytes(f, k, W);
      const size_t rows = Lumora::pixel_format_rows(f, k, H);
      for (size_t y = 0; y < rows; ++y) {
        // Appends to what the caller passed in and does not clear it, so a caller that wants one
        // case's frames has to start from an empty vector.
        file.insert(file.end(), frame.begin() + at + y * row, frame.begin() + at + (y + 1) * row);
        file.insert(file.end(), pad, 0xEE);
      }
      // The extra row is as long as a padded row and makes 46 luma rows out of 45. Nothing here
      // checks the format, so even_rows must be set for 4:2:0 formats alone. With nv12 and pad 3
      // it adds 74 bytes per frame.
      if (k == 0 && even_rows) file.insert(file.end(), row + pad, 0xEE);
      at += row * rows;
    }
    if (n == pick) tight = frame;
  }
  return tight;
}

TEST(RawFormats, StridesPaddingRowsAndFramesReadTheFrameAsItsTightFile) {
  // One way to lay out a file: pad and even_rows shape the planes, frames is how many are stored,
  // and pick is the one read back, counted from 0.
  struct layout_case {
    pixel_format format;
    int pad;
    bool even_rows;
    int frames;
    int pick;
  };
  // The second nv12 row has no padding at all, so its strides are the plain 71,72 and frame
  // selection is tested alone. Picks cover a first, a middle and a last frame.
  const layout_case cases[] = {
      {pixel_format::nv12, 3, true, 3, 2},  {pixel_format::nv12, 0, false, 2, 1},
      {pixel_format::i420, 5, true, 1, 0},  {pixel_format::p010, 6, true, 2, 0},
      {pixel_format::yuyv, 2, false, 3, 1}, {pixel_format::rgb888, 1, false, 1, 0},
      {pixel_format::gray, 7, false, 4, 3},
  };
  scratch_dir dir;
  for (const layout_case& c : cases) {
    const std::string name = Lumora::pixel_format_name(c.format);
    SCOPED_TRACE(name + " pad " + std::to_string(c.pad) + " frame " + std::to_string(c.pick));
    std::vector<uint8_t> file;
    // padded_frames fills file while its return value is being written as tight.raw, so this call
    // must come before file is written below.
    write_file(dir.file("tight.raw"),
               padded_frames(c.format, c.frames, c.pad, c.even_rows, c.pick, file));
    write_file(dir.file("file.raw"), file);
    std::string strides;
    // One stride per plane, joined by commas: i420 with pad 5 gives 76,41,41.
    for (int k = 0; k < Lumora::pixel_format_planes(c.format); ++k)
      strides +=
          (k ? "," : "") + std::to_string(Lumora::pixel_format_row_bytes(c.format, k, W) + c.pad);
    const std::string common = " --in-format " + name + " --in-size 71x45 --size 64x48";
    // The tool itself makes the reference from the tight file, with the same options apart from
    // the layout ones. A difference between the two pictures therefore comes from how the padded
    // file was read.
    ASSERT_EQ(run_tool("process " + dir.file("tight.raw") + " " + dir.file("want.ppm") + common)
                  .exit_code,
              0);
    const run_result r = run_tool(
        "process " + dir.file("file.raw") + " " + dir.file("got.ppm") + common + " --in-stride " +
        strides + (c.even_rows ? " --in-even-rows" : "") + " --frame " + std::to_string(c.pick));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(load(dir.file("got.ppm")).pixels, load(dir.file("want.ppm")).pixels);
  }
}

TEST(RawFormats, LayoutsThatDoNotFitTheFileAreRefusedWithTheNumbers) {
  scratch_dir dir;
  std::vector<uint8_t> file;
  (void)padded_frames(pixel_format::nv12, 3, 3, true, 0, file);  // rows of 74 and 75 bytes
  // Three frames of 74 * 45 + 74 + 75 * 23 = 5129 bytes, 15387 in total; the messages below are
  // computed from that.
  write_file(dir.file("gst.nv12"), file);
  const std::string in = "process " + dir.file("gst.nv12") + " " + dir.file("o.png") +
                         " --in-format nv12 --in-size 71x45";
  // Without the padding row a frame is 5055 bytes, and three of them fall 222 short of the file,
  // which is 3 * 74, hence the hint about --in-even-rows. Tight frames of 4851 bytes leave 834
  // over, so naming a frame does not help. Stride 70 is one below the 71-byte luma row. The
  // negative value and the one too big for 64 bits must be quoted as typed, not wrapped or
  // clamped.
  const std::vector<error_case> cases = {
      {in + " --in-stride 74,75", 2,
       "a raw nv12 71x45 frame with strides 74,75 is 5055 bytes, the file has 15387 (frames "
       "whose luma plane has a padding row, as GStreamer writes them: add --in-even-rows)"},
      {in + " --in-stride 74,75 --in-even-rows", 2,
       "is 5129 bytes, the file has 15387: 3 frames of that size; choose one with --frame N"},
      {in + " --in-stride 74,75 --in-even-rows --frame 3", 2,
       "is 5129 bytes; the file holds 3 (frames 0 to 2), no frame 3"},
      {in + " --frame 0", 2, "is 4851 bytes, and the file's 15387 bytes are not whole frames"},
      {in + " --in-stride 74", 1, "--in-stride: nv12 frames have 2 planes, so 2 strides; got 1"},
      {in + " --in-stride 70,74", 1,
       "--in-stride: plane 0 of nv12 71x45 frames has rows of 71 bytes; its stride is 71 to "
       "1073741824, got '70'"},
      {in + " --in-stride 74,-74", 1, "got '-74'"},
      {in + " --in-stride 74,99999999999999999999", 1, "got '99999999999999999999'"},
      {in + " --frame -1", 1, "--frame: frames are counted from 0, got -1"},
      {"process " + dir.file("gst.nv12") + " " + dir.file("o.png") +
           " --in-format rgb --in-size 71x45 --in-even-rows",
       1, "--in-even-rows: rgb frames are not 4:2:0"},
      {"process " + dir.file("gst.nv12") + " " + dir.file("o.png") + " --frame 1", 1,
       "--frame requires --in-format"},
  };
  expect_failures(dir, cases);
}

}  // namespace
