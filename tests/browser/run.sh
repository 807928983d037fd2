#!/usr/bin/env bash
# Browser tests of the development page with headless Chromium (Debian's)
# driven by playwright-core. Everything runs inside a network namespace made
# here: the connector, the real adb and its server, the page's static
# servers, the browser, and a test LAN with one emulated device for the scan.
#   run.sh CONNECTOR EMULATED_DEVICE WORK_DIR [TEST [FAKE_ADB]]
# TEST names tests/browser/TEST.test.mjs: page (the default), public, setup, network or files.
set -euo pipefail
connector=$1 emulator=$2 work=$3 test=${4:-page} fake_adb=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "the browser tests make network namespaces and must run as root"; exit 1; }
chromium=$(command -v chromium) || { echo "Debian's chromium is needed (scripts/install-deps.sh)"; exit 1; }
ip=$(command -v ip || echo /usr/sbin/ip)

mkdir -p "$work/browser-deps" "$work/artifacts"
if [ ! -d "$work/browser-deps/node_modules/playwright-core" ]; then
  npm install --prefix "$work/browser-deps" --no-audit --no-fund --loglevel=error playwright-core@1.66.1 >/dev/null
fi

tag="kb$$"
pc="${tag}pc" tv="${tag}tv"
cleanup() {
  for ns in "$pc" "$tv"; do
    for p in $("$ip" netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done
    "$ip" netns del "$ns" 2>/dev/null || true
  done
  rm -rf "/etc/netns/$pc"
}
trap cleanup EXIT
"$ip" netns add "$pc"
"$ip" netns add "$tv"
"$ip" -n "$pc" link set lo up
"$ip" -n "$tv" link set lo up
"$ip" link add "${tag}a" netns "$pc" type veth peer name "${tag}b" netns "$tv"
"$ip" -n "$pc" addr add 10.80.7.2/24 dev "${tag}a"
"$ip" -n "$tv" addr add 10.80.7.30/24 dev "${tag}b"
"$ip" -n "$pc" link set "${tag}a" up
"$ip" -n "$tv" link set "${tag}b" up
mkdir -p "/etc/netns/$pc"
printf '127.0.0.1 localhost\n' > "/etc/netns/$pc/hosts"
printf 'nameserver 127.0.0.1\n' > "/etc/netns/$pc/resolv.conf"

# The device on the test LAN, found by the scan.
"$ip" netns exec "$tv" "$emulator" --listen 10.80.7.30:5555 --model Scan_TV >/dev/null 2>&1 &
tv_pid=$!

# Chromium reads any change of an address as the network changing, and ends
# the loads under way with ERR_NETWORK_CHANGED. The kernel changes them for a
# while after the links come up (IPv6 link-local addresses are tentative
# until duplicate address detection ends, a second or two): the browser
# starts once none is tentative and a second has passed without a change.
settled=""
for _ in $(seq 30); do
  if [ -z "$("$ip" -n "$pc" -6 addr show tentative)" ] &&
     [ -z "$(timeout 1 "$ip" -n "$pc" monitor link address route 2>/dev/null)" ]; then
    settled=yes
    break
  fi
  sleep 0.2
done
[ -n "$settled" ] || { echo "the test network did not settle within 40 s"; exit 1; }

home=$(mktemp -d)
FAKE_ADB="$fake_adb" TV_PID="$tv_pid" LAN_IF="${tag}a" HOME="$home" CONNECTOR="$connector" EMULATOR="$emulator" CHROMIUM="$chromium" \
  ARTIFACTS="$work/artifacts" NODE_PATH="$work/browser-deps/node_modules" \
  ANDROID_ADB_SERVER_PORT=15237 \
  "$ip" netns exec "$pc" node "$here/$test.test.mjs"
