// The image decoders (PNG, JPEG and binary PGM/PPM) on fuzzed files.
// Checked: a file is either refused with a reason or gives an image whose
// size, channel count and pixel count agree and lie within the readers'
// limits; an accepted image survives the split into planes and back.

#include "fuzz/fuzz_support.h"
#include "io/image.h"
#include "io/image_file.h"
#include "io/yuv_file.h"
#include "post_proc/yuv420_frame.h"

using namespace lumora_fuzz;
using namespace Lumora::io;

namespace {

void check_raw_frame(const uint8_t* data, size_t size) {
  input_reader in(data, size);
  const uint8_t mode = in.u8();
  const auto layout = (mode & 1) ? Lumora::LUMORA_YUV420_I420 : Lumora::LUMORA_YUV420_NV12;
  const uint16_t a = in.u16(), b = in.u16();
  const int w = (mode & 2) ? a : 1 + a % 48;
  const int h = (mode & 2) ? b : 1 + b % 48;
  const uint64_t frame_bytes =
      Lumora::yuv420_packed_size(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  std::vector<uint8_t> content(in.rest(), in.rest() + in.rest_size());
  if ((mode & 4) && frame_bytes <= (1u << 20)) {
    const size_t n = content.size();
    content.resize(frame_bytes);
    for (size_t i = n; i < content.size(); ++i)
      content[i] = n ? content[i % n] : static_cast<uint8_t>(i);
  }
  const std::string path = scratch_path("raw");
  write_file(path, content.data(), content.size());
  yuv_frame frame;
  const read_result r = read_yuv420(path, layout, w, h, frame);
  const bool acceptable = w >= 1 && h >= 1 &&
                          frame_bytes <= static_cast<uint64_t>(MAX_IMAGE_BYTES) &&
                          content.size() == frame_bytes;
  FUZZ_CHECK(r.ok == acceptable);
  if (!r.ok) {
    FUZZ_CHECK(!r.error.empty());
    return;
  }
  FUZZ_CHECK(frame.width() == w && frame.height() == h && frame.layout() == layout);
  const std::string back = scratch_path("raw_back");
  std::string error;
  FUZZ_CHECK(write_yuv420(back, frame, error));
  FUZZ_CHECK(read_file(back) == content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_raw_frame(data, size);
  const std::string path = scratch_path("image");
  write_file(path, data, size);

  // The same bytes as a raw grey plane: refused with a reason, or samples
  // of the stated size, each at most the maxval.
  grey_samples g;
  const read_result gr = read_grey_samples(path, g);
  FUZZ_CHECK(gr.ok == gr.error.empty());
  if (gr.ok) {
    FUZZ_CHECK(g.width >= 1 && g.width <= MAX_IMAGE_SIDE);
    FUZZ_CHECK(g.height >= 1 && g.height <= MAX_IMAGE_SIDE);
    FUZZ_CHECK(g.bytes_per_sample == (g.max_value > 255 ? 2 : 1));
    FUZZ_CHECK(g.data.size() == static_cast<size_t>(g.width) * g.height * g.bytes_per_sample);
    for (size_t i = 0; i < g.data.size(); i += g.bytes_per_sample) {
      const long v = g.bytes_per_sample == 2 ? g.data[i] | g.data[i + 1] << 8 : g.data[i];
      FUZZ_CHECK(v <= g.max_value);
    }
  }

  image img;
  const read_result r = read_image(path, img);
  if (!r.ok) {
    FUZZ_CHECK(!r.error.empty());
    return 0;
  }
  FUZZ_CHECK(r.error.empty());
  FUZZ_CHECK(img.channels == 1 || img.channels == 3);
  FUZZ_CHECK(img.width >= 1 && img.width <= MAX_IMAGE_SIDE);
  FUZZ_CHECK(img.height >= 1 && img.height <= MAX_IMAGE_SIDE);
  FUZZ_CHECK(img.pixels.size() == static_cast<size_t>(img.width) * img.height * img.channels);
  if (img.pixels.size() <= (1u << 22)) {
    const image back = plane_set::from_image(img).to_image();
    FUZZ_CHECK(back.width == img.width && back.height == img.height && back.pixels == img.pixels);
  }
  return 0;
}
