// An RGB888 camera frame whose rows are padded (1920x1080, 6144 bytes from
// one row to the next) to a 640x640 letterboxed, ImageNet-normalized float32
// CHW tensor, through the frame pipeline. With a path argument the tensor's
// bytes are written there.

#include <lumora/pipeline.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr size_t STRIDE = 6144;

// Sample c of pixel (x, y): a pattern that shows scaling and channel order.
uint8_t sample(int x, int y, int c) { return static_cast<uint8_t>((x * 7 + y * 3 + c * 50) % 256); }

}  // namespace

int main(int argc, char** argv) {
  // The bytes past each row's 3 x 1920 are padding the pipeline never reads.
  std::vector<uint8_t> frame(STRIDE * HEIGHT, 0xEE);
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x)
      for (int c = 0; c < 3; ++c) frame[y * STRIDE + 3 * x + c] = sample(x, y, c);
  const Lumora::frame_view in = Lumora::rgb888_view(frame.data(), WIDTH, HEIGHT, STRIDE);

  Lumora::pipeline_settings s;
  s.out_width = s.out_height = 640;
  s.mode = Lumora::scale_mode::fit;
  s.pad = Lumora::pad_mode::gray;
  s.edge = Lumora::scaler_edge::extend;
  s.output = Lumora::output_kind::tensor;
  s.tensor.dtype = Lumora::tensor_dtype::f32;
  s.tensor.layout = Lumora::tensor_layout::chw;
  const float mean[3] = {0.485f, 0.456f, 0.406f};
  const float std[3] = {0.229f, 0.224f, 0.225f};
  for (int c = 0; c < 3; ++c) {
    s.tensor.mean[c] = mean[c];
    s.tensor.std[c] = std[c];
  }

  // The output's size before anything is allocated.
  const Lumora::pipeline_result need = Lumora::FramePipeline::check(in, s);
  if (!need.ok()) {
    std::fprintf(stderr, "%s: %s\n", Lumora::pipeline_status_text(need.status),
                 need.reason.c_str());
    return 1;
  }
  std::vector<float> tensor(need.output_bytes / sizeof(float));

  Lumora::FramePipeline pipeline;  // keeps its work memory for the next frame of this size
  const Lumora::pipeline_result r = pipeline.run(in, s, tensor.data());
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", Lumora::pipeline_status_text(r.status), r.reason.c_str());
    return 1;
  }
  std::printf("tensor 3x640x640 float32, %zu bytes; pad %.4f, centre %.4f\n", need.output_bytes,
              tensor[0], tensor[320 * 640 + 320]);
  if (argc > 1) {
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(tensor.data(), 1, need.output_bytes, f) != need.output_bytes ||
        std::fclose(f) != 0) {
      std::remove(argv[1]);
      std::fprintf(stderr, "%s: cannot write the tensor\n", argv[1]);
      return 1;
    }
  }
  return 0;
}
