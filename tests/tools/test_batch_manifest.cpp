// The batch manifest's format, which the Python batch writes too: the key's
// JSON text field by field, and its hash (64-bit FNV-1a, checked on the
// published test vectors).

#include <gtest/gtest.h>

#include <string>

#include "batch_manifest.h"

namespace {

using namespace lumora_tool;

// FNV-1a mixes each byte in by XOR before it multiplies. Multiplying first gives a different hash
// for "a", so that vector pins the order of the two steps.
TEST(BatchManifest, HashIsFnv1a64InHex) {
  EXPECT_EQ(fnv1a64_hex(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a64_hex("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(fnv1a64_hex("foobar"), "85944171f73967e8");
}

TEST(BatchManifest, KeyIsTheSortedCompactJsonOfInputAndOptions) {
  Lumora::pipeline_settings s;
  s.out_width = 224;
  s.out_height = 160;
  s.rotate_degrees = 90;
  s.mode = Lumora::scale_mode::fit;
  s.pad = Lumora::pad_mode::extend;
  s.edge = Lumora::scaler_edge::extend;
  // Four bytes per channel, written as hex: this one becomes 0a14c806 at the end of the wb string,
  // after two untouched channels that each read 00008007.
  s.wb[2] = {10, 20, 200, 6};
  const Lumora::gamma_correction_params_t lut = Lumora::identity_lut();
  s.gamma = {lut, lut, lut};
  // Two lowercase digits per entry, so 171 gives "ab" and one channel's table takes 512
  // characters.
  std::string table;
  for (int x = 0; x < 256; ++x) {
    static const char* digits = "0123456789abcdef";
    table += digits[x >> 4];
    table += digits[x & 15];
  }
  // Shared by both keys: edge, ext, input and jpeg sort before lut, and yuv sorts after wb.
  const std::string tail = ",\"lut\":\"" + table + table + table + "\",\"mode_pad\":[" +
                           std::to_string(static_cast<int>(s.mode)) + "," +
                           std::to_string(static_cast<int>(s.pad)) +
                           "],\"rotate\":90,\"size\":[224,160],\"wb\":\"000080070000800"
                           "70a14c806\"";
  EXPECT_EQ(batch_output_key("/in/./x/../a b.png", "png", s, {}, {}),
            "{\"edge\":1,\"ext\":\"png\",\"input\":\"/in/a b.png\"" + tail + "}");
  // Filling in this struct adds the yuv entry, and {80, true} adds jpeg; the key above has
  // neither. In the path, U+1F642 lies beyond 16 bits, so it is written as the surrogate pair
  // d83d, de42.
  yuv_input raw;
  raw.raw = true;
  raw.format = Lumora::pixel_format::i420;
  raw.yuv420 = true;
  raw.layout = Lumora::LUMORA_YUV420_I420;
  raw.width = 640;
  raw.height = 480;
  raw.matrix = Lumora::LUMORA_YUV_BT709;
  raw.range = Lumora::LUMORA_YUV_FULL;
  // JSON escapes as Python writes them: quotes, backslashes, non-ASCII.
  EXPECT_EQ(batch_output_key("/in/\"\\\xc3\xa9\xf0\x9f\x99\x82.yuv", "jpg", s, {80, true}, raw),
            "{\"edge\":1,\"ext\":\"jpg\",\"input\":\"/in/\\\"\\\\\\u00e9\\ud83d\\ude42.yuv\","
            "\"jpeg\":[80,true]" +
                tail + ",\"yuv\":\"i420 640x480 bt709 full\"}");
  s.out_width = s.out_height = 0;
  EXPECT_NE(batch_output_key("/a.png", "png", s, {}, {}).find("\"size\":null"), std::string::npos);
}

}  // namespace
