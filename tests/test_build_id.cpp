/*
 * Pins the build identification string's layout at fixed offsets, whatever time and revision it
 * carries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "build_id.h"

TEST(BuildId, NamesTagTimeRevisionAndLibrary) {
  // The array counts the terminating null, hence 91 characters of text.
  EXPECT_EQ(sizeof(liblumora_postproc_engg_ts), 92u);
  const std::string id = liblumora_postproc_engg_ts;
  ASSERT_EQ(id.size(), 91u);
  EXPECT_EQ(id.rfind("ENGG_", 0), 0u);
  EXPECT_EQ(id.substr(id.size() - 19), "_LIBLUMORA_POSTPROC");
  // Date and time: YYYYMMDDTHHMMSSZ.
  const std::string stamp = id.substr(5, 16);
  EXPECT_EQ(stamp[8], 'T');
  EXPECT_EQ(stamp[15], 'Z');
  EXPECT_EQ(id[21], '_');
}
