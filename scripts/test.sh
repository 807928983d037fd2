#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Linux program, and the
# Windows program cross-built with mingw-w64 and run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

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
status=0
ctest --preset windows || status=$?
ctest --preset default "$@" || status=$?
exit "$status"
