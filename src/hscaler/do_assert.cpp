#include "hscaler/do_assert.h"

#include <cstdlib>

namespace zeb_scaler {

void do_assert_fail(const char*, const char*, int) {
  // The library logs nothing; abort() leaves a core for the debugger.
  std::abort();
}

}  // namespace zeb_scaler
