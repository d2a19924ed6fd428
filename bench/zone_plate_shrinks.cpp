// Writes a zone plate and its 3:1 shrinks, by our scaler and by each peer
// built in, as binary PGM files into one directory, for bench/plot_compare.py:
//
//   zone_plate_shrinks OUT_DIR
//
// The zone plate's rings grow finer outwards, from flat at the centre to the
// input's Nyquist frequency at the middle of each edge. After a 3:1 shrink
// every ring beyond a third of the way out is finer than the output can hold:
// a filter that lets it through shows it as false, coarser rings (aliasing).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "hscaler/zeb_scaler.h"

#include "peers.h"

namespace {

constexpr int IN_SIZE = 1536;
constexpr int OUT_SIZE = IN_SIZE / 3;

// A square 8-bit plane, 128-aligned, rows of exactly `size` bytes (a
// multiple of 128).
struct plane {
  explicit plane(int n) : size(n), bytes(static_cast<size_t>(n) * n + 128) {}
  uint8_t* data() {
    auto p = reinterpret_cast<uintptr_t>(bytes.data());
    return reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127});
  }
  int size;
  std::vector<uint8_t> bytes;
};

// 0.5 + 0.5 cos(pi r^2 / N) over pixel centres: the local frequency k r / pi
// reaches half a cycle per pixel at r = N / 2.
plane zone_plate() {
  plane p(IN_SIZE);
  const double c = IN_SIZE / 2.0;
  for (int y = 0; y < IN_SIZE; ++y)
    for (int x = 0; x < IN_SIZE; ++x) {
      const double dx = x + 0.5 - c, dy = y + 0.5 - c;
      const double v = 127.5 + 127.5 * std::cos(M_PI * (dx * dx + dy * dy) / IN_SIZE);
      p.data()[static_cast<size_t>(y) * IN_SIZE + x] = static_cast<uint8_t>(std::lround(v));
    }
  return p;
}

bool write_pgm(const std::string& path, plane& p) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P5\n%d %d\n255\n", p.size, p.size);
  const size_t n = static_cast<size_t>(p.size) * p.size;
  const bool ok = std::fwrite(p.data(), 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

using shrink_fn = std::function<bool(const uint8_t* in, uint8_t* out)>;

struct shrinker {
  const char* file;
  shrink_fn run;
};

std::vector<shrinker> shrinkers() {
  std::vector<shrinker> s;
  s.push_back({"ours", [](const uint8_t* in, uint8_t* out) {
                 return zebScalerDirect(IN_SIZE, IN_SIZE, in, IN_SIZE, OUT_SIZE, OUT_SIZE, out,
                                        OUT_SIZE, nullptr, opts_EXTEND, nullptr, 0) == res_OK;
               }});
#ifdef LUMORA_BENCH_OPENCV
  for (const auto& [file, interp] :
       {std::pair{"opencv_linear", cv::INTER_LINEAR}, std::pair{"opencv_area", cv::INTER_AREA}}) {
    const int mode = interp;
    s.push_back({file, [mode](const uint8_t* in, uint8_t* out) {
                   const cv::Mat src(IN_SIZE, IN_SIZE, CV_8UC1, const_cast<uint8_t*>(in), IN_SIZE);
                   cv::Mat dst(OUT_SIZE, OUT_SIZE, CV_8UC1, out, OUT_SIZE);
                   cv::resize(src, dst, dst.size(), 0, 0, mode);
                   return true;
                 }});
  }
#endif
#ifdef LUMORA_BENCH_LIBYUV
  s.push_back({"libyuv_box", [](const uint8_t* in, uint8_t* out) {
                 libyuv::ScalePlane(in, IN_SIZE, IN_SIZE, IN_SIZE, out, OUT_SIZE, OUT_SIZE,
                                    OUT_SIZE, libyuv::kFilterBox);
                 return true;
               }});
#endif
#ifdef LUMORA_BENCH_SWSCALE
  s.push_back({"swscale_area", [](const uint8_t* in, uint8_t* out) {
                 SwsContext* ctx =
                     sws_getContext(IN_SIZE, IN_SIZE, AV_PIX_FMT_GRAY8, OUT_SIZE, OUT_SIZE,
                                    AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr, nullptr);
                 if (!ctx) return false;
                 const uint8_t* src[1] = {in};
                 uint8_t* dst[1] = {out};
                 const int src_stride[1] = {IN_SIZE};
                 const int dst_stride[1] = {OUT_SIZE};
                 const int rows = sws_scale(ctx, src, src_stride, 0, IN_SIZE, dst, dst_stride);
                 sws_freeContext(ctx);
                 return rows == OUT_SIZE;
               }});
#endif
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zone_plate_shrinks OUT_DIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  if (std::string(LUMORA_BENCH_MISSING_PEERS).size() != 0)
    std::printf("peers not built in: %s (./dev bench-setup installs them)\n",
                LUMORA_BENCH_MISSING_PEERS);
  plane in = zone_plate();
  if (!write_pgm(dir + "/zone_plate.pgm", in)) {
    std::fprintf(stderr, "cannot write %s/zone_plate.pgm\n", dir.c_str());
    return 2;
  }
  for (const shrinker& s : shrinkers()) {
    plane out(OUT_SIZE);
    const std::string path = dir + "/" + s.file + ".pgm";
    if (!s.run(in.data(), out.data())) {
      std::fprintf(stderr, "%s: the shrink failed\n", s.file);
      return 3;
    }
    if (!write_pgm(path, out)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 2;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
