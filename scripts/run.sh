#!/usr/bin/env bash
# Builds the connector and starts it; arguments go to the connector.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --run-only
cmake --preset default >/dev/null
cmake --build --preset default --target korvane-pro-connector
exec ./build/connector/korvane-pro-connector "$@"
