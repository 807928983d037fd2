#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libboost1.81-dev nlohmann-json3-dev libcurl4-openssl-dev libzip-dev
  googletest libgtest-dev
  adb iproute2 util-linux ca-certificates chromium
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 icoutils dpkg-dev
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
)
if [ "${1:-}" = "--run-only" ]; then
  packages=(g++ cmake ninja-build pkg-config libboost1.81-dev nlohmann-json3-dev
            libcurl4-openssl-dev libzip-dev googletest libgtest-dev ca-certificates adb)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm drive the browser tests (playwright-core comes from npm).
if [ "${1:-}" != "--run-only" ]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
