// The argument checks every whole-vector plane operation makes, in order,
// and the code each operation gives for each of them.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "post_proc/frame_scaler.h"
#include "post_proc/frame_transforms.h"
#include "post_proc/gamma_correction.h"
#include "post_proc/white_balance.h"
#include "support/guarded_buffer.h"

using namespace Lumora;
using lumora_test::guarded_plane;

namespace {

using plane_op = std::function<int(int in_stride, int out_stride, uint8_t* in, uint8_t* out)>;

// One operation behind a common signature. codes follows the order of the checks, so an index into
// it means the same failed check for each operation, whatever number that operation returns.
struct op_case {
  std::string name;
  plane_op op;
  int codes[4];  // bad in stride, bad out stride, misaligned in, misaligned out
};

std::vector<op_case> ops() {
  static const white_balance_params_t wb{0, 0, 128, 7};
  static const gamma_correction_params_t gamma{};
  return {
      {"flip_horizontally",
       [](int is, int os, uint8_t* i, uint8_t* o) {
         return flip_horizontally(100, 4, is, os, i, o);
       },
       {1, 2, 3, 4}},
      {"flip_vertically",
       [](int is, int os, uint8_t* i, uint8_t* o) { return flip_vertically(100, 4, is, os, i, o); },
       {1, 1, 1, 1}},
      {"transpose",
       [](int is, int os, uint8_t* i, uint8_t* o) { return transpose(100, 4, is, os, i, o); },
       {1, 1, 1, 1}},
      {"rotate",
       [](int is, int os, uint8_t* i, uint8_t* o) {
         // A refused rotate must also leave the offset alone. If it changes from 5 the lambda
         // returns -1, which matches none of the codes.
         int off = 5;
         const int r = rotate(100, 4, is, os, off, Rotate::CW_180, i, o);
         return off == 5 ? r : -1;
       },
       {1, 1, 1, 1}},
      {"white_balance",
       [](int is, int os, uint8_t* i, uint8_t* o) {
         return white_balance(100, 4, is, os, wb, i, o);
       },
       {1, 2, 3, 4}},
      {"gamma_correction",
       [](int is, int os, uint8_t* i, uint8_t* o) {
         return gamma_correction(100, 4, is, os, gamma, i, o);
       },
       {3, 4, 9, 10}},
      {"frame_scaler",
       [](int is, int os, uint8_t* i, uint8_t* o) {
         return frame_scaler(100, 4, 100, 4, is, os, i, o, nullptr, 1 << 20);
       },
       {3, 4, 5, 6}},
  };
}

TEST(PlaneChecks, EachOperationReportsTheFirstFailedCheckAndWritesNothing) {
  struct bad_args {
    int in_stride, out_stride, in_shift, out_shift;
    int first_failure;  // index into codes
  };
  // Several rows break more than one rule to pin the order: {0, 0, 1, 1} fails all four checks yet
  // must report the input stride. Stride -128 is a multiple of 128 but negative, 192 is positive
  // but no multiple, and a shift of 64 is still short of 128-byte alignment.
  const bad_args cases[] = {
      {0, 128, 0, 0, 0},   {-128, 128, 0, 0, 0},  {100, 128, 0, 0, 0}, {0, 0, 1, 1, 0},
      {128, 0, 0, 0, 1},   {128, 192, 1, 1, 1},   {128, 128, 1, 0, 2}, {128, 128, 64, 1, 2},
      {128, 128, 0, 1, 3}, {128, 128, 0, 127, 3},
  };
  for (const op_case& c : ops()) {
    for (const bad_args& a : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " strides " << a.in_stride << "/" << a.out_stride
                                      << " shifts " << a.in_shift << "/" << a.out_shift);
      // Fresh planes for each call, so a stray write is blamed on the operation and arguments in
      // the trace.
      guarded_plane in(4, 256), out(4, 256);
      EXPECT_EQ(c.op(a.in_stride, a.out_stride, in.data() + a.in_shift, out.data() + a.out_shift),
                c.codes[a.first_failure]);
      // The 0 exempts no leading bytes of a row, so one written sample is enough to fail.
      EXPECT_TRUE(out.canaries_intact(0));
      EXPECT_TRUE(in.canaries_intact(0));
    }
  }
}

}  // namespace
