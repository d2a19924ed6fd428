// The .npy writer: the header numpy expects, the samples after it, slots in
// any order, and no file unless the array was committed whole.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "io/io_test_support.h"
#include "io/npy_file.h"

using namespace Lumora::io;
using lumora_io_test::scratch_dir;

namespace {

// Checks the .npy header byte by byte, then follows npy_writer through open, write_slot and
// commit, looking at the folder as well as the file. Until commit the data sits in a temporary
// file beside the target, so entry counts show whether anything was left over. Whole files are
// compared with npy_header's output followed by the raw samples, which rests on the header test.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(NpyFile, HeaderIsVersionOneAlignedTo64) {
  // The shapes include one dimension, where the tuple needs its trailing comma, and a dimension of
  // 0.
  struct header_case {
    npy_type type;
    std::vector<size_t> shape;
    std::string dict;
  } cases[] = {
      {npy_f32,
       {3, 224, 224},
       "{'descr': '<f4', 'fortran_order': False, 'shape': (3, 224, 224), }"},
      {npy_u8, {5}, "{'descr': '|u1', 'fortran_order': False, 'shape': (5,), }"},
      {npy_f16,
       {64, 640, 640, 3},
       "{'descr': '<f2', 'fortran_order': False, 'shape': (64, 640, 640, 3), }"},
      {npy_i8, {0, 2}, "{'descr': '|i1', 'fortran_order': False, 'shape': (0, 2), }"},
  };
  for (const header_case& c : cases) {
    const std::string h = npy_header(c.type, c.shape);
    ASSERT_EQ(h.size() % 64, 0u) << c.dict;
    EXPECT_EQ(h.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // The length is stored low byte first. The casts keep a byte above 127 from turning negative
    // where char is signed.
    const size_t len = static_cast<uint8_t>(h[8]) | static_cast<uint8_t>(h[9]) << 8;
    // The 10 bytes not counted are the magic (6), the version (2) and the length field itself (2).
    EXPECT_EQ(len + 10, h.size());
    EXPECT_EQ(h.substr(10, c.dict.size()), c.dict);
    EXPECT_EQ(h.find_first_not_of(' ', 10 + c.dict.size()), h.size() - 1)
        << "spaces, then the newline";
    EXPECT_EQ(h.back(), '\n');
  }
}

TEST(NpyFile, SlotsLandInPlaceInAnyOrder) {
  scratch_dir dir;
  const std::string path = dir.file("stack.npy");
  npy_writer w;
  std::string error;
  ASSERT_TRUE(w.open(path, npy_f16, {3, 2, 2}, error)) << error;
  // A slot is one step of the first dimension: 2 * 2 samples of 2 bytes.
  ASSERT_EQ(w.slot_bytes(), 8u);
  for (size_t i : {2, 0, 1}) {
    // Each slot is filled with its own letter, slot 2 with c, so the final bytes show where each
    // one landed.
    const std::string slot(8, static_cast<char>('a' + i));
    ASSERT_TRUE(w.write_slot(i, slot.data(), error)) << error;
  }
  // Three slots end at index 2. The refused write must not spoil the commit that follows.
  EXPECT_FALSE(w.write_slot(3, "12345678", error));
  EXPECT_EQ(dir.entry_count(), 1u) << "only the temporary file so far";
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(w.commit(error)) << error;
  EXPECT_EQ(slurp(path), npy_header(npy_f16, {3, 2, 2}) + "aaaaaaaabbbbbbbbcccccccc");
  // Still one entry, now the finished file: the temporary one is gone.
  EXPECT_EQ(dir.entry_count(), 1u);
}

TEST(NpyFile, NothingIsLeftWithoutCommitOrOnFailure) {
  scratch_dir dir;
  std::string error;
  {
    // The block ends the writer's life with no commit and slot 1 unwritten; its destructor has to
    // remove the temporary file.
    npy_writer w;
    ASSERT_TRUE(w.open(dir.file("a.npy"), npy_u8, {2, 3}, error)) << error;
    ASSERT_TRUE(w.write_slot(0, "xyz", error));
  }
  EXPECT_EQ(dir.entry_count(), 0u);
  EXPECT_FALSE(write_npy(dir.file("missing/b.npy"), npy_u8, {1}, "x", error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  npy_writer w;
  // An empty shape is refused by open itself. The writer is still alive at the count below, so no
  // file may have been created.
  EXPECT_FALSE(w.open(dir.file("c.npy"), npy_u8, {}, error));
  EXPECT_EQ(dir.entry_count(), 0u);
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(write_npy(dir.file("d.npy"), npy_u8, {2, 3}, data, error)) << error;
  EXPECT_EQ(slurp(dir.file("d.npy")), npy_header(npy_u8, {2, 3}) + "\x01\x02\x03\x04\x05\x06");
}
