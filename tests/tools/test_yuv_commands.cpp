// The tool on raw NV12 and I420 captures made from the sample photograph:
// process, batch and scale, and the refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "post_proc/yuv420_test_frame.h"
#include "tool_runner.h"

namespace {

using Lumora::io::image;
using lumora_tool_test::at;
using lumora_tool_test::load;
using lumora_tool_test::run_tool;
using lumora_tool_test::scratch_dir;

// A capture: the planes of a W x H frame as a raw file holds them.
struct capture {
  int w = 0, h = 0;
  std::vector<uint8_t> y, u, v;  // W x H, and ceil(W/2) x ceil(H/2) each
  int cw() const { return (w + 1) / 2; }
  int ch() const { return (h + 1) / 2; }
  uint8_t Y(int x, int r) const { return y[static_cast<size_t>(r) * w + x]; }
  uint8_t U(int cx, int cr) const { return u[static_cast<size_t>(cr) * cw() + cx]; }
  uint8_t V(int cx, int cr) const { return v[static_cast<size_t>(cr) * cw() + cx]; }
};

// BT.601 limited range from a w x h crop of the photograph at (x0, y0); the
// chroma of each 2 x 2 block from its top-left pixel.
capture make_capture(int x0, int y0, int w, int h) {
  const image photo = load(LUMORA_SAMPLE_PHOTO);
  capture c;
  c.w = w;
  c.h = h;
  c.y.resize(static_cast<size_t>(w) * h);
  c.u.resize(static_cast<size_t>(c.cw()) * c.ch());
  c.v.resize(c.u.size());
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      const int R = at(photo, x0 + x, y0 + r, 0), G = at(photo, x0 + x, y0 + r, 1),
                B = at(photo, x0 + x, y0 + r, 2);
      c.y[static_cast<size_t>(r) * w + x] =
          static_cast<uint8_t>(((66 * R + 129 * G + 25 * B + 128) >> 8) + 16);
      if (x % 2 == 0 && r % 2 == 0) {
        const size_t k = static_cast<size_t>(r / 2) * c.cw() + x / 2;
        c.u[k] = static_cast<uint8_t>(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128);
        c.v[k] = static_cast<uint8_t>(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128);
      }
    }
  return c;
}

void write_raw(const std::string& path, const capture& c, bool nv12) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(c.y.data()), static_cast<std::streamsize>(c.y.size()));
  if (nv12) {
    for (size_t k = 0; k < c.u.size(); ++k)
      f.put(static_cast<char>(c.u[k])).put(static_cast<char>(c.v[k]));
  } else {
    f.write(reinterpret_cast<const char*>(c.u.data()), static_cast<std::streamsize>(c.u.size()));
    f.write(reinterpret_cast<const char*>(c.v.data()), static_cast<std::streamsize>(c.v.size()));
  }
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Back from a raw file's bytes.
capture parse_raw(const std::vector<uint8_t>& bytes, int w, int h, bool nv12) {
  capture c;
  c.w = w;
  c.h = h;
  const size_t n = static_cast<size_t>(w) * h, m = static_cast<size_t>(c.cw()) * c.ch();
  EXPECT_EQ(bytes.size(), n + 2 * m);
  if (bytes.size() != n + 2 * m) return c;
  c.y.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
  c.u.resize(m);
  c.v.resize(m);
  for (size_t k = 0; k < m; ++k) {
    c.u[k] = nv12 ? bytes[n + 2 * k] : bytes[n + k];
    c.v[k] = nv12 ? bytes[n + 2 * k + 1] : bytes[n + m + k];
  }
  return c;
}

constexpr int W = 161, H = 101;  // odd on both axes

struct captures {
  scratch_dir dir;
  capture cap = make_capture(400, 250, W, H);
  std::string nv12 = dir.file("cap.nv12");
  std::string i420 = dir.file("cap.i420");
  captures() {
    write_raw(nv12, cap, true);
    write_raw(i420, cap, false);
  }
};

std::string raw_args(const char* format) {
  return std::string(" --in-format ") + format + " --in-size " + std::to_string(W) + "x" +
         std::to_string(H);
}

// At its own size the frame only meets the conversion: every pixel is the
// formula of its Y and of the chroma of its 2 x 2 block, for both layouts,
// and the result looks like the photograph it came from.
TEST(YuvCommands, ProcessConvertsEveryPixelByTheFormula) {
  captures c;
  const image photo = load(LUMORA_SAMPLE_PHOTO);
  for (const char* matrix : {"bt601", "bt709"})
    for (const char* range : {"limited", "full"}) {
      const Lumora::yuv_matrix_t m =
          std::string(matrix) == "bt709" ? Lumora::LUMORA_YUV_BT709 : Lumora::LUMORA_YUV_BT601;
      const Lumora::yuv_range_t r =
          std::string(range) == "full" ? Lumora::LUMORA_YUV_FULL : Lumora::LUMORA_YUV_LIMITED;
      for (const char* format : {"nv12", "i420"}) {
        const std::string out = c.dir.file(std::string(format) + matrix + range + ".ppm");
        const auto res =
            run_tool("process " + (std::string(format) == "nv12" ? c.nv12 : c.i420) + " " + out +
                     raw_args(format) + " --matrix " + matrix + " --range " + range);
        ASSERT_EQ(res.exit_code, 0) << res.output;
        const image img = load(out);
        ASSERT_EQ(img.width, W);
        ASSERT_EQ(img.height, H);
        long diff = 0;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) {
              ASSERT_EQ(at(img, x, y, k),
                        lumora_test::reference_rgb(m, r, k, c.cap.Y(x, y), c.cap.U(x / 2, y / 2),
                                                   c.cap.V(x / 2, y / 2)))
                  << format << " " << matrix << " " << range << " (" << x << ", " << y << ")";
              diff += std::abs(at(img, x, y, k) - at(photo, 400 + x, 250 + y, k));
            }
        // The capture's own matrix brings the photograph back, up to rounding and chroma sharing.
        if (m == Lumora::LUMORA_YUV_BT601 && r == Lumora::LUMORA_YUV_LIMITED) {
          EXPECT_LT(diff, 6L * W * H * 3) << format;
        }
      }
    }
}

// The order of the path: scaled in YUV (opts_COMPLIANT | opts_EXTEND), then
// converted, then the processor. A scale to the pre-rotation size with
// `lumora scale` followed by a 1:1 process gives the same bytes, and NV12
// and I420 give the same frame.
TEST(YuvCommands, ProcessScalesInYuvBeforeTheConversion) {
  captures c;
  const std::string common = " --size 60x90 --rotate 90 --gamma 1.4 --wb-r 4,2,150,7";
  for (const char* format : {"nv12", "i420"}) {
    const std::string in = std::string(format) == "nv12" ? c.nv12 : c.i420;
    const std::string direct = c.dir.file(std::string(format) + "_direct.ppm");
    ASSERT_EQ(run_tool("process " + in + " " + direct + raw_args(format) + common).exit_code, 0);
    const std::string small = c.dir.file(std::string(format) + "_small.yuv");
    const auto s = run_tool("scale " + in + " " + small + raw_args(format) +
                            " --size 90x60 --compliant --edge extend");
    ASSERT_EQ(s.exit_code, 0) << s.output;
    const std::string staged = c.dir.file(std::string(format) + "_staged.ppm");
    const auto p = run_tool("process " + small + " " + staged + " --in-format " + format +
                            " --in-size 90x60" + common);
    ASSERT_EQ(p.exit_code, 0) << p.output;
    const image a = load(direct), b = load(staged);
    EXPECT_EQ(a.width, 60);
    EXPECT_EQ(a.height, 90);
    EXPECT_EQ(a.pixels, b.pixels) << format;
  }
  EXPECT_EQ(load(c.dir.file("nv12_direct.ppm")).pixels, load(c.dir.file("i420_direct.ppm")).pixels);
}

// Fit scales in YUV to the content (161x101 in 80x80: 80x50 at row 15) and
// pads around it; fill converts the frame and crops and scales it in RGB,
// as an image input is.
TEST(YuvCommands, FitScalesInYuvToTheContentAndFillCropsTheConvertedFrame) {
  captures c;
  const std::string small = c.dir.file("small.yuv");
  ASSERT_EQ(run_tool("scale " + c.nv12 + " " + small + raw_args("nv12") +
                     " --size 80x50 --compliant --edge extend")
                .exit_code,
            0);
  ASSERT_EQ(run_tool("process " + small + " " + c.dir.file("content.ppm") +
                     " --in-format nv12 --in-size 80x50")
                .exit_code,
            0);
  const auto fit = run_tool("process " + c.nv12 + " " + c.dir.file("fit.ppm") + raw_args("nv12") +
                            " --size 80x80 --fit --pad zero");
  ASSERT_EQ(fit.exit_code, 0) << fit.output;
  const image content = load(c.dir.file("content.ppm")), boxed = load(c.dir.file("fit.ppm"));
  ASSERT_EQ(boxed.width, 80);
  ASSERT_EQ(boxed.height, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(at(boxed, x, y, k), y >= 15 && y < 65 ? at(content, x, y - 15, k) : 0)
            << x << "," << y;

  ASSERT_EQ(
      run_tool("process " + c.nv12 + " " + c.dir.file("whole.ppm") + raw_args("nv12")).exit_code,
      0);
  ASSERT_EQ(run_tool("process " + c.dir.file("whole.ppm") + " " + c.dir.file("fill_rgb.ppm") +
                     " --size 60x60 --fill")
                .exit_code,
            0);
  const auto fill = run_tool("process " + c.nv12 + " " + c.dir.file("fill.ppm") + raw_args("nv12") +
                             " --size 60x60 --fill");
  ASSERT_EQ(fill.exit_code, 0) << fill.output;
  EXPECT_EQ(load(c.dir.file("fill.ppm")).pixels, load(c.dir.file("fill_rgb.ppm")).pixels);
}

// A raw frame scaled to its own size with replicated edges comes back
// unchanged; a scaled one has the new size's length and the layout kept.
TEST(YuvCommands, ScaleWritesRawFramesOfTheSameLayout) {
  captures c;
  for (const char* format : {"nv12", "i420"}) {
    const bool nv12 = std::string(format) == "nv12";
    const std::string in = nv12 ? c.nv12 : c.i420;
    const std::string same = c.dir.file(std::string(format) + "_same.yuv");
    ASSERT_EQ(run_tool("scale " + in + " " + same + raw_args(format) + " --edge extend").exit_code,
              0);
    EXPECT_EQ(read_bytes(same), read_bytes(in)) << format;
    const std::string half = c.dir.file(std::string(format) + "_half.yuv");
    ASSERT_EQ(
        run_tool("scale " + in + " " + half + raw_args(format) + " --size 81x51 --edge extend")
            .exit_code,
        0);
    const capture h = parse_raw(read_bytes(half), 81, 51, nv12);
    // Flat regions keep their values: the mean of each plane stays close.
    const auto mean = [](const std::vector<uint8_t>& p) {
      double s = 0;
      for (uint8_t b : p) s += b;
      return s / static_cast<double>(p.size());
    };
    EXPECT_NEAR(mean(h.y), mean(c.cap.y), 2.0);
    EXPECT_NEAR(mean(h.u), mean(c.cap.u), 2.0);
    EXPECT_NEAR(mean(h.v), mean(c.cap.v), 2.0);
  }
}

// Shrinks beyond 16x, as the RGB path takes them: 3840x2160 and 4000x3000
// to 224x224 in both layouts, again the scale in YUV followed by a 1:1
// process; beyond 256x the refusal names the axis and its ratio.
TEST(YuvCommands, ProcessShrinksFramesBeyond16x) {
  scratch_dir dir;
  for (const auto& [w, h] : {std::pair{3840, 2160}, std::pair{4000, 3000}}) {
    std::vector<char> frame(static_cast<size_t>(w) * h * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    const std::string in = dir.file("big.raw");
    std::ofstream(in, std::ios::binary)
        .write(frame.data(), static_cast<std::streamsize>(frame.size()));
    for (const char* format : {"nv12", "i420"}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " " << format);
      const std::string raw = std::string(" --in-format ") + format + " --in-size " +
                              std::to_string(w) + "x" + std::to_string(h);
      const std::string direct = dir.file("direct.ppm");
      const auto d = run_tool("process " + in + " " + direct + raw + " --size 224x224");
      ASSERT_EQ(d.exit_code, 0) << d.output;
      const std::string small = dir.file("small.yuv");
      const auto s =
          run_tool("scale " + in + " " + small + raw + " --size 224x224 --compliant --edge extend");
      ASSERT_EQ(s.exit_code, 0) << s.output;
      const std::string staged = dir.file("staged.ppm");
      const auto p = run_tool("process " + small + " " + staged + " --in-format " + format +
                              " --in-size 224x224");
      ASSERT_EQ(p.exit_code, 0) << p.output;
      const image a = load(direct);
      EXPECT_EQ(a.width, 224);
      EXPECT_EQ(a.height, 224);
      EXPECT_EQ(a.pixels, load(staged).pixels);
    }
  }
  const std::string raw = " --in-format nv12 --in-size 4000x3000";
  const std::vector<lumora_tool_test::error_case> cases = {
      {"process " + dir.file("big.raw") + " " + dir.file("o.ppm") + raw + " --size 224x11", 3,
       "the vertical shrink 3000 -> 11 is 273x, beyond 256x"},
      {"scale " + dir.file("big.raw") + " " + dir.file("o.yuv") + raw + " --size 15x224", 3,
       "the horizontal shrink 4000 -> 15 is 267x, beyond 256x"},
  };
  lumora_tool_test::expect_failures(dir, cases);
}

TEST(YuvCommands, BatchTakesRawFrames) {
  captures c;
  std::ofstream(c.dir.file("short.nv12"), std::ios::binary) << "too short";
  const auto r = run_tool("batch --out-dir " + c.dir.file("out") + " --size 80x50" +
                          raw_args("nv12") + " " + c.nv12 + " " + c.dir.file("short.nv12"));
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_NE(r.output.find("1 processed, 1 failed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("bytes, the file has 9"), std::string::npos) << r.output;
  const image out = load(c.dir.file("out/cap.png"));
  EXPECT_EQ(out.width, 80);
  EXPECT_EQ(out.height, 50);
}

TEST(YuvCommands, BadRawInputs) {
  captures c;
  std::ofstream(c.dir.file("long.nv12"), std::ios::binary)
      << std::string(W * H + 2 * 81 * 51 + 1, 'x');
  const std::string out = " " + c.dir.file("out.ppm");
  const std::vector<lumora_tool_test::error_case> cases = {
      {"process " + c.dir.file("long.nv12") + out + raw_args("nv12"), 2,
       "24523 bytes, the file has 24524"},
      {"process " + c.nv12 + out + " --in-format nv12 --in-size 160x101", 2, "the file has 24523"},
      {"process " + c.nv12 + out + " --in-format nv12", 1, "--in-size"},
      {"process " + c.nv12 + out + " --in-size 161x101", 1, "--in-format"},
      {"process " + c.nv12 + out + " --in-format nv16 --in-size 161x101", 1,
       "unknown pixel format 'nv16'"},
      {"process " + c.nv12 + out + " --matrix bt709", 1, "--in-format"},
      {"process " + c.nv12 + out + raw_args("nv12") + " --range studio", 1, "--range"},
      {"process " + c.nv12 + out + " --in-format nv12 --in-size 161", 1, "WIDTHxHEIGHT"},
      {"process " + c.nv12 + out + raw_args("nv12") + " --size 6x6", 3, "7 to 65535"},
      {"process " + c.nv12 + out + " --in-format nv12 --in-size 70000x2", 1, "1 to 65535"},
      {"scale " + c.nv12 + " " + c.dir.file("o.yuv") + raw_args("nv12") + " --fit", 1, "--fit"},
      {"scale " + c.nv12 + " " + c.dir.file("o.yuv") + raw_args("nv12") + " --size 20000x101", 3,
       "the horizontal zoom 161 -> 20000 is 124x, beyond 64x"},
  };
  lumora_tool_test::expect_failures(c.dir, cases);
}

}  // namespace
