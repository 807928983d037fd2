#!/usr/bin/env bash
# Serves the development page on http://localhost:8765 (needs Node.js).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v node >/dev/null || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo; $sudo apt-get update -qq; $sudo apt-get install -y -qq nodejs; }
exec node web/serve.mjs "${1:-8765}"
