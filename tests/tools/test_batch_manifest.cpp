// The batch records' format, which the Python batches mirror: the options
// text line by line, and its key (64-bit FNV-1a, checked on the published
// test vectors).

#include <gtest/gtest.h>

#include <string>

#include "batch_manifest.h"
#include "process_command.h"

namespace {

using namespace lumora_tool;

TEST(BatchManifest, KeyIsFnv1a64InHex) {
  EXPECT_EQ(batch_options_key(""), "cbf29ce484222325");
  EXPECT_EQ(batch_options_key("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(batch_options_key("foobar"), "85944171f73967e8");
}

TEST(BatchManifest, OptionsTextNamesEverySettingInOrder) {
  process_settings s;
  s.out_width = 224;
  s.out_height = 160;
  s.rotate_degrees = 90;
  s.mode = Lumora::scale_mode::fit;
  s.pad = Lumora::pad_mode::extend;
  s.edge = Lumora::scaler_edge::extend;
  s.wb[2] = {10, 20, 200, 6};
  const Lumora::gamma_correction_params_t lut = identity_lut();
  s.gamma = {lut, lut, lut};
  std::string table;
  for (int x = 0; x < 256; ++x) {
    static const char* digits = "0123456789abcdef";
    table += digits[x >> 4];
    table += digits[x & 15];
  }
  const std::string common = "lumora-batch 1\nsize 224x160\nrotate 90\nmode fit\npad extend\n"
                             "edge extend\nlayout rgb888\nwb 0,0,128,7 0,0,128,7 10,20,200,6\n"
                             "lut " + table + table + table + "\n";
  EXPECT_EQ(batch_options_text(s, "png", {}, {}), common + "ext png\ninput image\n");
  yuv_input raw;
  raw.raw = true;
  raw.layout = Lumora::LUMORA_YUV420_I420;
  raw.width = 640;
  raw.height = 480;
  raw.matrix = Lumora::LUMORA_YUV_BT709;
  raw.range = Lumora::LUMORA_YUV_FULL;
  EXPECT_EQ(batch_options_text(s, "jpg", {80, true}, raw),
            common + "ext jpg\nquality 80\nsubsampling 420\ninput i420 640x480 bt709 full\n");
  s.out_width = s.out_height = 0;
  EXPECT_NE(batch_options_text(s, "png", {}, {}).find("\nsize input\n"), std::string::npos);
}

}  // namespace
