#!/usr/bin/env bash
# Fails when an entry of the concurrent test list (tests/CMakeLists.txt)
# names no test of the given programs: a renamed test would otherwise leave
# the ThreadSanitizer run without a word.
#   check-concurrent.sh PROGRAM... -- PATTERN...
set -uo pipefail
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do programs+=("$1"); shift; done
shift || true
[ ${#programs[@]} -gt 0 ] && [ $# -gt 0 ] || { echo "usage: check-concurrent.sh PROGRAM... -- PATTERN..."; exit 2; }
status=0
for pattern in "$@"; do
  found=0
  for program in "${programs[@]}"; do
    list=$("$program" --gtest_list_tests --gtest_filter="$pattern") || { echo "$program cannot list its tests"; exit 1; }
    # Test names are the indented lines; suites end in a dot.
    found=$((found + $(grep -c '^  ' <<<"$list")))
  done
  if [ "$found" -eq 0 ]; then
    echo "\"$pattern\" names no test: mend the concurrent test list in tests/CMakeLists.txt"
    status=1
  else
    echo "$pattern: $found"
  fi
done
exit "$status"
