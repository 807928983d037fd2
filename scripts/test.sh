#!/usr/bin/env bash
# Builds everything and runs the whole test suite, in five parts: the Windows
# program cross-built with mingw-w64 and run under Wine, the Linux program,
# the Linux program under AddressSanitizer and UndefinedBehaviorSanitizer, its
# concurrent tests under ThreadSanitizer, and the fuzz targets for a fixed
# number of runs. Every part runs even when another failed; the script names
# the parts that failed, ends with one line "N passed, N failed" over all of
# them, and exits non-zero when any failed. Arguments go to the Linux ctest.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || { echo "installing the packages failed"; echo "0 passed, 1 failed"; exit 1; }

results=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$results"' EXIT
passed=0 failed=0
failed_parts=() skipped_tests=()

# One step of a part: a command whose failure (a build, say) counts as one
# failure, after which the steps of its part do not run.
step() {
  local part=$1
  shift
  "$@" && return 0
  echo "$part: failed: $*"
  failed=$((failed + 1))
  note_failed "$part"
  return 1
}

note_failed() {
  local p
  for p in "${failed_parts[@]}"; do [ "$p" = "$1" ] && return; done
  failed_parts+=("$1")
}

# Reads ctest's JUnit report: prints "PASSED FAILED", then one line for each
# test that did not run, with the reason its output gives.
read_report() {
  python3 - "$1" <<'PY'
import sys, xml.etree.ElementTree as et
suite = et.parse(sys.argv[1]).getroot()
cases = suite.findall("testcase")
ran = [c for c in cases if c.get("status") not in ("notrun", "disabled")]
print(sum(c.get("status") == "run" for c in ran), sum(c.get("status") != "run" for c in ran))
for c in cases:
    if c in ran:
        continue
    out = (c.findtext("system-out") or "").splitlines()
    # GoogleTest prints "file:line: Skipped" and the reason on the lines after it.
    at = next((i for i, l in enumerate(out) if l.endswith(": Skipped")), None)
    reason = out[at + 1] if at is not None and at + 1 < len(out) else c.get("status")
    print(f"{c.get('name')}: {reason}")
PY
}

# ctest with a preset; its results are counted from its JUnit report.
tests() {
  local part=$1 preset=$2
  shift 2
  local report="$results/$preset.xml"
  rm -f "$report"
  ctest --preset "$preset" --output-junit "$report" "$@"
  local status=$?
  local counts=""
  [ -f "$report" ] && counts=$(read_report "$report")
  if [ -z "$counts" ]; then
    echo "$part: ctest gave no results"
    failed=$((failed + 1))
    note_failed "$part"
    return 1
  fi
  local ok bad line
  read -r ok bad <<<"$(head -1 <<<"$counts")"
  passed=$((passed + ok))
  failed=$((failed + bad))
  while IFS= read -r line; do [ -n "$line" ] && skipped_tests+=("$part: $line"); done < <(tail -n +2 <<<"$counts")
  # A ctest that fails without a failed test (no test chosen, say) still fails.
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    echo "$part: ctest failed (status $status) with no failed test"
    failed=$((failed + 1))
  fi
  [ "$status" -eq 0 ] && [ "$bad" -eq 0 ] || note_failed "$part"
}

banner() { printf '\n=== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

# The Windows program and its tests; the libraries it links are built once.
banner windows
windows_built=""
export WINEPREFIX="$PWD/build-win/wineprefix"
configure_windows() {
  local prefix
  prefix=$(./scripts/windows-deps.sh) &&
    cmake --preset windows -DKORVANE_WIN_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DKORVANE_WERROR=ON
}
step windows configure_windows && step windows cmake --build --preset windows && windows_built=yes
# The Wine prefix, for these tests and the Linux black-box tests run against
# the .exe; it exports what they read, so it is sourced in this shell.
if ! source tests/wine/start.sh; then
  echo "windows: the Wine prefix did not start"
  failed=$((failed + 1))
  note_failed windows
  windows_built=""
elif [ -n "$windows_built" ]; then
  tests windows windows
fi

# The Linux program; its black-box tests also run against the .exe, when
# there is one.
banner linux
if step linux cmake --preset release -DKORVANE_WERROR=ON -DKORVANE_WINDOWS_BUILD_DIR="${windows_built:+$PWD/build-win}" &&
   step linux cmake --build --preset release; then
  tests linux release "$@"
fi

# Sanitizers. The address-space cap of the thread-exhaustion test cannot hold
# a sanitizer's shadow memory, and the browser and Wine runs add nothing here.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan-suppressions.txt"
banner sanitizers
if step sanitizers cmake --preset sanitize -DKORVANE_WERROR=ON && step sanitizers cmake --build --preset sanitize; then
  tests sanitizers sanitize -E '^(browser|wine)\.|^Exhaustion\.'
fi

# The concurrent tests, by their label (tests/CMakeLists.txt); none chosen is a failure.
banner tsan
if step tsan cmake --preset tsan -DKORVANE_WERROR=ON &&
   step tsan cmake --build --preset tsan --target unit_tests blackbox_tests; then
  tests tsan tsan -L '^concurrent$' --no-tests=error
fi

# Each fuzz target's run counts as one test.
banner fuzz
./scripts/fuzz.sh 2>&1 | tee "$results/fuzz.log"
fuzz_status=${PIPESTATUS[0]}
fuzz_passed=$(grep -c '^fuzz_[a-z_]*: [Dd]one' "$results/fuzz.log")
fuzz_failed=$(grep -c '^fuzz_[a-z_]*: \(FAILED\|a regression case fails\)' "$results/fuzz.log")
passed=$((passed + fuzz_passed))
failed=$((failed + fuzz_failed))
if [ "$fuzz_status" -ne 0 ]; then
  note_failed fuzz
  # A build that failed ran no target.
  [ "$fuzz_failed" -gt 0 ] || failed=$((failed + 1))
fi

echo
if [ ${#skipped_tests[@]} -gt 0 ]; then
  echo "Not run (${#skipped_tests[@]}):"
  printf '  %s\n' "${skipped_tests[@]}"
fi
if [ ${#failed_parts[@]} -gt 0 ]; then
  echo "Failed parts: ${failed_parts[*]}"
else
  echo "All parts passed: windows linux sanitizers tsan fuzz"
fi
echo "$passed passed, $failed failed"
[ ${#failed_parts[@]} -eq 0 ] && [ "$failed" -eq 0 ]
