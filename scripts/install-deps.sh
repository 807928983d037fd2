#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when missing.
#   install-deps.sh             everything the test suite needs
#   install-deps.sh --run-only  what building and running the connector needs
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libboost1.81-dev nlohmann-json3-dev libcurl4-openssl-dev libzip-dev zlib1g-dev
  googletest libgtest-dev
  adb iproute2 util-linux ca-certificates chromium python3-zeroconf openssl
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 icoutils dpkg-dev
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
)
if [ "${1:-}" = "--run-only" ]; then
  # adb: Debian's is found first; without it the connector downloads Google's.
  packages=(g++ cmake ninja-build pkg-config libboost1.81-dev nlohmann-json3-dev
            libcurl4-openssl-dev libzip-dev ca-certificates adb)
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
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Installing them needs root, and sudo is not installed. Either run, as root:" >&2
      echo "    apt-get update && apt-get install -y ${missing[*]}" >&2
      echo "or run this script again as root (su -c '$0${1:+ $1}')." >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
