#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Linux program (also
# under AddressSanitizer and UndefinedBehaviorSanitizer, and its concurrent
# tests under ThreadSanitizer), the Windows program cross-built with
# mingw-w64 and run under Wine, and the fuzz targets for a fixed number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
status=0

# The Windows program and its tests; the libraries it links are built once.
prefix=$(./scripts/windows-deps.sh)
cmake --preset windows -DKORVANE_WIN_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DKORVANE_WERROR=ON
cmake --build --preset windows

# The Linux program; its black-box tests also run against the .exe.
cmake --preset default -DKORVANE_WERROR=ON -DKORVANE_WINDOWS_BUILD_DIR="$PWD/build-win"
cmake --build --preset default

export WINEPREFIX="$PWD/build-win/wineprefix"
source tests/wine/start.sh
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --preset windows || status=$?
ctest --preset default "$@" || status=$?

# Sanitizers. The address-space cap of the thread-exhaustion test cannot hold
# a sanitizer's shadow memory, and the browser and Wine runs add nothing here.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake --preset debug -DKORVANE_WERROR=ON
cmake --build --preset debug
ctest --preset debug -E '^(browser|wine)\.|^Exhaustion\.' || status=$?
cmake --preset tsan -DKORVANE_WERROR=ON
cmake --build --preset tsan --target unit_tests blackbox_tests
concurrent='^(Say|Scan|ScanNetwork|Limits|Framing|DeviceRoutes)\.|RunnerTest\.(RunsAreNotSerialised|EndAllRuns)|ManyShellsRunAtOnce|ChildrenDoNotOutlive'
ctest --preset tsan -R "$concurrent" || status=$?

./scripts/fuzz.sh || status=$?
exit "$status"
