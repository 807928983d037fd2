#!/usr/bin/env bash
# Builds the connector and starts it; arguments go to the connector.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --run-only
# The build talks only when it fails: the connector's banner comes first.
# The first build takes a while; one line says that it is under way.
echo "Building the connector (build-app/)…"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset app && cmake --build --preset app --target korvane-pro-connector; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "The build failed; the lines above say why." >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec ./build-app/connector/korvane-pro-connector "$@"
