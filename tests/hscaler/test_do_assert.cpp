// The scaler's internal assertion: silent when the condition holds, else one
// line naming the condition and where it stands, then the process ends.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "hscaler/do_assert.h"

namespace {

TEST(DoAssert, AHeldConditionIsEvaluatedOnceAndGoesOn) {
  int evaluations = 0;
  do_assert(++evaluations == 1);
  EXPECT_EQ(evaluations, 1);
}

TEST(DoAssertDeathTest, AFailedConditionNamesItsTextFileAndLineAndAborts) {
#if LUMORA_TESTS_EMULATED
  GTEST_SKIP() << "under user-mode emulation a child that aborts never ends, and the program "
                  "cannot re-run itself";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int width = 3;
  const int line = __LINE__ + 1;
  EXPECT_EXIT(do_assert(width % 2 == 0 && "even width"), ::testing::KilledBySignal(SIGABRT),
              std::string("test_do_assert\\.cpp:") + std::to_string(line) +
                  ": internal assertion failed: width % 2 == 0 && \"even width\"\n");
}

}  // namespace
