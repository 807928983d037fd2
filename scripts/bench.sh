#!/usr/bin/env bash
# Builds and runs the benchmarks (as root: they make network namespaces).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target scan_bench
./build/bench/scan_bench
