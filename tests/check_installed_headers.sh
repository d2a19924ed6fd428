#!/bin/sh
# Every header under PREFIX/include/lumora compiles alone, as `#include
# <lumora/...>` with only PREFIX/include on the search path, and includes
# nothing but the standard library and other installed headers. With PAGE,
# each is also named on that page, in backticks, by its path below lumora/.
# Usage: check_installed_headers.sh PREFIX CXX [PAGE]
set -eu
prefix=$1
cxx=$2
page=${3:-}
root="$prefix/include"
[ -d "$root/lumora" ] || { echo "no headers in $root/lumora" >&2; exit 1; }
status=0
count=0
for header in $(cd "$root" && find lumora -name '*.h' | sort); do
  count=$((count + 1))
  if grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$header"; then
    echo "$header: includes by quoted path (not installed)" >&2
    status=1
  fi
  for inc in $(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(lumora/[^>]*\)>.*|\1|p' \
               "$root/$header"); do
    [ -f "$root/$inc" ] || { echo "$header: includes <$inc>, which is not installed" >&2; status=1; }
  done
  if ! printf '#include <%s>\n' "$header" |
      "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$root" -x c++ -; then
    echo "$header: does not compile alone" >&2
    status=1
  fi
  if [ -n "$page" ] && ! grep -q "\`${header#lumora/}\`" "$page"; then
    echo "$header: not named on $page" >&2
    status=1
  fi
done
echo "$count installed headers checked"
exit $status
