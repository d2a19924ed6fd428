#include "hscaler/do_assert.h"

#include <cstdio>
#include <cstdlib>

namespace zeb_scaler {

void do_assert_fail(const char* expr, const char* file, int line) {
  // The process is ending, so this one line is all the library ever prints:
  // enough to find the broken condition without a debugger. abort() leaves a
  // core for the rest.
  std::fprintf(stderr, "%s:%d: internal assertion failed: %s\n", file, line, expr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zeb_scaler
