#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default -DKORVANE_WERROR=ON
cmake --build --preset default
ctest --preset default "$@"
