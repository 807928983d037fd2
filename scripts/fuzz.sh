#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16, libc++) and runs each one from its
# seed corpus in fuzz/corpus. The test command runs a fixed number of inputs:
#   ./scripts/fuzz.sh            # 20000 runs each
# a longer search, for example ten minutes per target:
#   FUZZ_ARGS="-max_total_time=600" ./scripts/fuzz.sh
# New inputs go to a scratch folder, never into the repository. A crash found
# is saved as fuzz/regressions/<target>/<name>; those are replayed first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
args="${FUZZ_ARGS:--runs=20000}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# The targets are the ones fuzz/CMakeLists.txt builds.
for exe in build-fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  target=${exe##*/fuzz_}
  if [ -d "fuzz/regressions/$target" ]; then
    "$exe" fuzz/regressions/"$target"/* >/dev/null 2>&1 || { echo "fuzz_$target: a regression case fails"; status=1; }
  fi
  mkdir -p "$scratch/$target" "$scratch/crashes"
  if "$exe" $args -artifact_prefix="$scratch/crashes/$target-" "$scratch/$target" "fuzz/corpus/$target" \
       > "$scratch/$target.log" 2>&1; then
    echo "fuzz_$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$scratch/$target.log" || echo done)"
  else
    echo "fuzz_$target: FAILED"; tail -30 "$scratch/$target.log"
    mkdir -p "fuzz/regressions/$target"
    cp "$scratch"/crashes/"$target"-* "fuzz/regressions/$target/" 2>/dev/null || true
    status=1
  fi
done
exit "$status"
