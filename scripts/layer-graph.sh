#!/usr/bin/env bash
# Prints which connector folders each folder includes, from the sources.
set -euo pipefail
cd "$(dirname "$0")/../connector"
for dir in core platform adb devices discovery gateway host; do
  uses=$(grep -ho '#include "[a-z]*/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null | sed 's/#include "//; s#/##' |
         sort -u | grep -vx "$dir" | tr '\n' ' ' || true)
  echo "$dir -> ${uses:-(nothing)}"
done
