#pragma once

// A benchmark of a call that fails would time its early return: every
// status is checked, and a failure ends the program naming the call.

#include <cstdio>
#include <cstdlib>

inline void must_succeed(int status, const char* call) {
  if (status == 0) return;
  std::fprintf(stderr, "%s failed with status %d\n", call, status);
  std::exit(EXIT_FAILURE);
}

inline void must_succeed(bool ok, const char* call) { must_succeed(ok ? 0 : 1, call); }
