#!/usr/bin/env bash
# The library must run on any x86-64: outside the AVX2 kernel set (namespace
# kv_avx2) no function may use a VEX-encoded or BMI instruction. Lists the
# offending functions and fails if there is one.
set -euo pipefail
objdump="$1"
lib="$2"
bad=$("$objdump" -d -C --no-show-raw-insn "$lib" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
  {
    n = split($0, f, "\t"); if (n < 2) next
    m = f[2]; sub(/ .*/, "", m)
    if (fn !~ /kv_avx2/ && (m ~ /^v/ || m ~ /^(shlx|sarx|shrx|andn|bzhi|pdep|pext|rorx|mulx|movbe)$/ || $0 ~ /%ymm/))
      print fn
  }' | sort -u)
if [ -n "$bad" ]; then
  echo "AVX2 or BMI instructions outside the AVX2 kernels:"
  echo "$bad"
  exit 1
fi
