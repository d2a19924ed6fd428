#pragma once

namespace zeb_scaler {

// Ends the process: reached only when the library's own construction is
// inconsistent, never for bad input.
[[noreturn]] void do_assert_fail(const char* expr, const char* file, int line);

}  // namespace zeb_scaler

#define do_assert(cond) \
  ((cond) ? static_cast<void>(0) : ::zeb_scaler::do_assert_fail(#cond, __FILE__, __LINE__))
