#!/usr/bin/env bash
# The library must run on any x86-64: outside the AVX kernel sets (namespaces
# kv_avx2, kv_avx512) no function may use a VEX- or EVEX-encoded or a BMI
# instruction. Lists the offending functions and fails if there is one.
set -euo pipefail
objdump="$1"
lib="$2"
bad=$("$objdump" -d -C --no-show-raw-insn "$lib" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
  {
    n = split($0, f, "\t"); if (n < 2) next
    m = f[2]; sub(/ .*/, "", m)
    if (fn !~ /kv_avx(2|512)/ && (m ~ /^v/ || m ~ /^(shlx|sarx|shrx|andn|bzhi|pdep|pext|rorx|mulx|movbe)$/ || $0 ~ /%[yz]mm/))
      print fn
  }' | sort -u)
if [ -n "$bad" ]; then
  echo "AVX or BMI instructions outside the AVX kernel sets:"
  echo "$bad"
  exit 1
fi
