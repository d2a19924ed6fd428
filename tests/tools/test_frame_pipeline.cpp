// The tool's frame composition driven directly: the edge setting reaches
// every scaling of it, and a frame the processor's chain fails is an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "frame_pipeline.h"
#include "io/image.h"
#include "processor_input.h"

using namespace lumora_tool;
using namespace Lumora::io;
using Lumora::pad_mode;
using Lumora::scale_mode;
using Lumora::scaler_edge;

namespace {

image white(int w, int h) {
  image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.assign(static_cast<size_t>(w) * h * 3, 255);
  return img;
}

std::set<int> values(const image& img) { return {img.pixels.begin(), img.pixels.end()}; }

// Every scaling of the composition, once for each edge: a plain stretch
// (zoom and shrink), the staged stretch beyond 16x, fit (the content; the
// grey pad around it) and fill, in every rotation.
TEST(FramePipeline, ExtendedEdgeKeepsAWhiteFrameWhiteEverywhere) {
  struct route {
    const char* what;
    int in_w, in_h, out_w, out_h;
    scale_mode mode;
  };
  const route routes[] = {
      {"zoom", 100, 100, 400, 400, scale_mode::stretch},
      {"shrink", 960, 600, 224, 224, scale_mode::stretch},
      {"staged 40x", 8960, 120, 224, 40, scale_mode::stretch},
      {"fit", 960, 600, 224, 224, scale_mode::fit},
      {"fill", 960, 600, 224, 224, scale_mode::fill},
  };
  frame_pipeline pipeline;
  for (const route& r : routes)
    for (int degrees : {0, 90, 180, 270})
      for (scaler_edge edge : {scaler_edge::extend, scaler_edge::compliant}) {
        SCOPED_TRACE(testing::Message() << r.what << " " << degrees << " deg edge " << int(edge));
        process_settings s;
        s.out_width = r.out_w;
        s.out_height = r.out_h;
        s.rotate_degrees = degrees;
        s.mode = r.mode;
        s.pad = pad_mode::gray;
        s.edge = edge;
        s.gamma.fill(identity_lut());
        const process_outcome out = pipeline.run(white(r.in_w, r.in_h), s);
        ASSERT_TRUE(out.ok) << out.error;
        const std::set<int> seen = values(out.picture);
        if (edge == scaler_edge::compliant) {
          std::set<int> border = seen;
          border.erase(0x80);
          border.erase(255);
          EXPECT_FALSE(border.empty()) << "the compliant edge darkens the border";
        } else if (r.mode == scale_mode::fit) {
          EXPECT_EQ(seen, (std::set<int>{0x80, 255}));  // the pad and the content
        } else {
          EXPECT_EQ(seen, std::set<int>{255});
        }
      }
}

// A frame the processor's chain refuses (here an input stride that is not
// a multiple of 128, which only the scaling itself checks) comes back as an
// error, not as an output.
TEST(FramePipeline, AFrameTheChainFailsIsAnError) {
  processor_input src;
  allocate_processor_input(src, 200, 100);
  src.frame.stride = 200;
  plane_set dst(3 * 64, 64, 1);
  process_settings s;
  s.out_width = 64;
  s.out_height = 64;
  s.gamma.fill(identity_lut());
  frame_pipeline pipeline;
  std::string error;
  EXPECT_FALSE(pipeline.run_processor(src, 200, 100, dst.plane(0), s, error));
  EXPECT_EQ(error,
            "the processor failed in scaling the planes: the input stride is not a positive "
            "multiple of 128");
}

}  // namespace
