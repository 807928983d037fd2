#!/usr/bin/env bash
# The benchmark: one command, a table of figures, each beside its reference
# measured in the same run, as ratios (these machines are noisy). Root only:
# the scan runs in network namespaces made here. Everything stays on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
for p in wrk nginx-light; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { apt-get update -qq; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nginx-light; break; }
done
cmake --preset release >/dev/null
cmake --build --preset release --target korvane-pro-connector fake_adb fake_tv emulated_device perf_bench scan_bench scan_reference \
  file_bench watch_bench >/dev/null
ulimit -n 8192

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  [ -n "${connector:-}" ] && kill "$connector" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# /v1/hello under wrk, beside nginx serving the same bytes as a static file.
# Ports the system gives as free now: a fixed or random one may be taken.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
./build/connector/korvane-pro-connector -adb ./build/tests/fake_adb -no-browser -port "$port" >"$work/out" 2>&1 &
connector=$!
for _ in $(seq 100); do grep -q "Gotowe:" "$work/out" && break; sleep 0.05; done
rss_start=$(awk '/VmRSS/{print $2}' /proc/$connector/status)
headers=(-H "Origin: http://localhost:8765" -H "X-Korvane-Pro: 1")
curl -s "${headers[@]}" "http://127.0.0.1:$port/v1/hello" >"$work/hello.json"
nport=$(free_port)
cat >"$work/nginx.conf" <<NGINX
worker_processes 4;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nport;
    root $work;
    location = /v1/hello { default_type application/json; try_files /hello.json =404; }
  }
}
NGINX
nginx -c "$work/nginx.conf"
sleep 0.3
status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$nport/v1/hello")
[ "$status" = 200 ] || { echo "nginx answered $status, not 200"; exit 1; }

wrk_run() { wrk -t4 -c32 -d5s --latency "${@}" 2>&1; }
wrk_rate() { awk '/Requests\/sec/{print $2}'; }
wrk_pct() { awk -v p="$1" '$1==p {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}'; }
ours=$(wrk_run "${headers[@]}" "http://127.0.0.1:$port/v1/hello")
theirs=$(wrk_run "http://127.0.0.1:$nport/v1/hello")
rss_after_hello=$(awk '/VmRSS/{print $2}' /proc/$connector/status)
# 2000 kept-alive connections that loop on the device route: each request is
# one run of the fake adb.
code=$(grep -o 'Session code: [0-9a-f]*' "$work/out" | cut -d' ' -f3)
many=$(wrk -t8 -c2000 -d6s --timeout 10s --latency "${headers[@]}" -H "X-Korvane-Session: $code" \
  "http://127.0.0.1:$port/v2/devices" 2>&1)
kill "$connector"; connector=""

# /v2/devices and memory, beside the fake adb spawned directly.
./build/bench/perf_bench >"$work/perf"
perf() { awk -v k="$1" '$1==k{print $2}' "$work/perf"; }
# Scans in test namespaces, each beside the reference design (128 workers,
# bench/scan_reference.cpp) on the same network.
./build/bench/scan_bench >"$work/scan"
scan() { awk -v k="$1" '$1==k{print $2}' "$work/scan"; }
# The file routes with Debian's adb 29 against the emulated device, each
# beside the same adb command run directly, on a server port of their own.
./build/bench/file_bench >"$work/files"
files() { awk -v k="$1" '$1==k{print $2}' "$work/files"; }
# The live device list with Debian's adb 29 and the emulated device, beside
# adb's own track-devices run directly.
./build/bench/watch_bench >"$work/watch"
watch() { awk -v k="$1" '$1==k{print $2}' "$work/watch"; }

# The table: one row per figure, with our figure, the reference's where
# there is one, their ratio, and the goal.
ratio() { [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0) printf "%.2f", a/b}'; }
# "TEXT: met" or "TEXT: NOT met", by an awk condition on a (and b).
goal() { echo "$1: $(awk -v a="$2" -v b="${4:-0}" "BEGIN{print (($3) ? \"met\" : \"NOT met\")}")"; }
row() { printf '%-40s %14s %14s %8s  %s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "${4:-}"; }

hello_rate=$(wrk_rate <<<"$ours"); nginx_rate=$(wrk_rate <<<"$theirs")
hello_p50=$(wrk_pct 50% <<<"$ours"); hello_p99=$(wrk_pct 99% <<<"$ours"); nginx_p99=$(wrk_pct 99% <<<"$theirs")
printf '%-40s %14s %14s %8s  %s\n' "figure" "connector" "reference" "ratio" "goal"
row "hello requests/s (32 conns)" "$hello_rate" "$nginx_rate" "$(goal ">= 0.6x nginx" "$hello_rate" 'a>=0.6*b' "$nginx_rate")"
printf '%-40s %14s %14s %8s  %s\n' "hello p50 / p99 ms" "$hello_p50 / $hello_p99" "p99 $nginx_p99" "" \
  "$(goal "p99 < 1 ms" "$hello_p99" 'a<1')"

# The device route beside the same fake adb spawned plainly (posix_spawn, a
# pipe read to its end, waitpid) from the benchmark itself, and beside the
# connector's own runner called directly.
direct_ms=$(perf devices_direct_ms); direct_rate=$(perf devices_direct_rate)
added=$(perf devices_routed_added_ms)
row "devices median ms (one at a time)" "$(perf devices_routed_ms)" "$direct_ms" \
  "$(goal "< 0.3 ms added: $added ms" "$added" 'a<0.3')"
row "  the runner alone, one at a time" "$(perf devices_runner_ms)" "$direct_ms" "$(perf devices_runner_added_ms) ms added"
row "devices per s (32 at once)" "$(perf devices_routed_rate)" "$direct_rate" \
  "$(goal ">= 0.95x direct" "$(perf devices_routed_rate)" 'a>=0.95*b' "$direct_rate")"
row "  the runner alone, 32 threads" "$(perf devices_runner_rate)" "$direct_rate"
added=$(perf devices_kept_alive_added_ms)
row "  one at a time, kept-alive connection" "$(perf devices_kept_alive_ms)" "$direct_ms" \
  "$(goal "< 0.3 ms added: $added ms" "$added" 'a<0.3')"
row "  32 at once, each kept alive" "$(perf devices_kept_alive_rate)" "$direct_rate"
row "shell \"echo hi\" ms, kept alive" "$(perf shell_kept_alive_ms)" "$(perf shell_direct_ms)" \
  "$(perf shell_kept_alive_added_ms) ms added"
row "  shells per s, 32 kept alive" "$(perf shell_kept_alive_rate)" "$direct_rate"
row "devices per s, 2000 kept-alive conns" "$(wrk_rate <<<"$many")" "" \
  "p50 / p99 ms: $(wrk_pct 50% <<<"$many") / $(wrk_pct 99% <<<"$many")"
row "resident KiB: start / after hello" "$rss_start / $rss_after_hello" "" \
  "$(goal "back near start" "$rss_after_hello" 'a<=b*1.5+2048' "$rss_start")"
row "resident KiB during 100 shells" "$(perf rss_100_shells_kib)" "" "$(goal "< 40 MiB" "$(perf rss_100_shells_kib)" 'a<40960')"
row "bytes per idle connection ($(perf idle_connections))" "$(perf idle_per_connection_bytes)" "" \
  "$(goal "< 8 KiB" "$(perf idle_per_connection_bytes)" 'a<8192')"

echo
printf '%-40s %14s %14s %8s  %s\n' "scan, s (median of 3)" "connector" "reference" "ratio" "goal"
for n in 1 3 6; do
  row "  $n empty /24" "$(scan "empty_${n}_ours")" "$(scan "empty_${n}_reference")" \
    "$(goal "<= 1.3 s" "$(scan "empty_${n}_ours")" 'a<=1.3')"
done
row "  /24, 20 on 5555 (10 Cast)" "$(scan hosts_20_ours)" "$(scan hosts_20_reference)" \
  "$(goal "<= empty + 0.3 s" "$(scan hosts_20_ours)" 'a<=b+0.3' "$(scan empty_1_ours)")"
row "  /24 with an mDNS TV" "$(scan mdns_tv_ours)" "$(scan mdns_tv_reference)"
for k in tarpit_trickle tarpit_silent silent_dns; do
  case $k in
    tarpit_trickle) what="201 hosts, 8008 trickles";;
    tarpit_silent) what="201 hosts, 8008 never answers";;
    silent_dns) what="201 hosts, DNS never answers";;
  esac
  row "  $what" "$(scan "${k}_one")" "" "$(goal "<= 2.7 s" "$(scan "${k}_one")" 'a<=2.7')"
  row "    slowest of 20 at once" "$(scan "${k}_twenty")" "" "$(goal "<= 4 s" "$(scan "${k}_twenty")" 'a<=4')"
  before=$(scan "${k}_threads_before"); after=$(scan "${k}_threads_after")
  row "    threads before / after the scans" "$before / $after" "" \
    "$(goal "back to baseline" "$after" 'a<=b && a>0' "$before")"
done
# Median of 10 of each in turns, the TV answering mDNS at once.
added=$(scan by_name_added_ms)
row "  connect by name / by address, ms" "$(scan by_name_ms)" "$(scan by_addr_ms)" \
  "$(goal "<= 500 ms added: $added ms" "$added" 'a<=500 && a>-1')"
row "  peak resident KiB, 6 /24s" "$(scan peak_6_kib)" "" "$(goal "< 40 MiB" "$(scan peak_6_kib)" 'a<40960')"

echo
# Install, push and pull against one device: the figures' prefix in $1.
file_rows() {
  local p=$1 k
  for k in install push; do
    row "  $k from the page, s" "$(files "$p${k}_routed_s")" "$(files "$p${k}_direct_s")" \
      "$(goal "<= 1.15x adb" "$(files "$p${k}_routed_s")" 'a<=1.15*b' "$(files "$p${k}_direct_s")")"
    # Where the time goes: taking the body in, then adb's run and the reply.
    row "    body taken in / after it, s" "$(files "$p${k}_body_sent_s") / $(files "$p${k}_after_body_s")" ""
  done
  row "  pull to the last byte, MiB/s" "$(files "${p}pull_routed_mib_s")" "$(files "${p}pull_direct_mib_s")" \
    "$(goal ">= 0.9x adb" "$(files "${p}pull_routed_mib_s")" 'a>=0.9*b' "$(files "${p}pull_direct_mib_s")")"
  row "    adb's run / streaming, s" "$(files "${p}pull_head_s") / $(files "${p}pull_streamed_s")" ""
}
# Over bare loopback adb moves hundreds of MB/s: the stress case, where
# storing the body first weighs most.
printf '%-40s %14s %14s %8s  %s\n' "files, 256 MiB over loopback (median of 3)" "connector" "adb alone" "ratio" "goal"
file_rows ""
added=$(files screenshot_added_ms)
row "  screenshot ms (median of 20)" "$(files screenshot_routed_ms)" "$(files screenshot_direct_ms)" \
  "$(goal "<= 10 ms added: $added ms" "$added" 'a<=10')"
peak=$(files rss_peak_kib)
row "  resident KiB: start / peak / after" "$(files rss_start_kib) / $peak / $(files rss_after_kib)" "" \
  "$(goal "peak < 64 MiB" "$peak" 'a<65536'); $(goal "back near start" "$(files rss_after_kib)" 'a<=b*1.5+2048' "$(files rss_start_kib)")"
row "    peak: install / push / pull / shot" \
  "$(files install_rss_peak_kib) / $(files push_rss_peak_kib) / $(files pull_rss_peak_kib) / $(files screenshot_rss_peak_kib)" ""
row "  files left in uploads" "$(files uploads_left)" "" "$(goal "none" "$(files uploads_left)" 'a==0')"
echo
# The same against an emulated device whose link carries 40 MB/s, a TV on
# good Wi-Fi 5: what a user sees.
printf '%-40s %14s %14s %8s  %s\n' "files, 64 MiB over a 40 MB/s link (median of 3)" "connector" "adb alone" "ratio" "goal"
file_rows wifi_
row "  MB/s of adb alone: install / push / pull" \
  "$(files wifi_install_direct_mb_s) / $(files wifi_push_direct_mb_s) / $(files wifi_pull_direct_mb_s)" "" \
  "the link: $(files wifi_link_mb_s) MB/s"
# The device's CPU for the same bytes paced and not: a link that waited by
# spinning would show here.
row "  device CPU ms per 64 MiB moved" "$(files wifi_device_cpu_ms_per_64mib)" "$(files device_cpu_ms_per_64mib)" \
  "reference: the loopback device; busy $(files wifi_device_busy_pct)% of its runs"
row "    peak KiB: install / push / pull" \
  "$(files wifi_install_rss_peak_kib) / $(files wifi_push_rss_peak_kib) / $(files wifi_pull_rss_peak_kib)" ""
echo
# Each event of the live list beside adb's own frame of the same list.
printf '%-40s %14s %14s %8s  %s\n' "live list ($(watch watch_changes) changes)" "connector" "reference" "ratio" "goal"
worst=$(watch watch_added_max_ms)
row "  ms after adb's frame: median / max" "$(watch watch_added_median_ms) / $worst" "" \
  "$(goal "<= 50 ms" "$worst" 'a<=50 && a>-1')"
row "    events paired / not / adb's frames" \
  "$(watch watch_paired) / $(watch watch_unpaired) / $(watch watch_frames)" ""
n=$(watch idle_streams)
# The reference: the same connector with no stream open, for as long.
row "  CPU ms per s, $n idle streams" "$(watch idle_cpu_ms_per_s)" "$(watch idle_cpu_base_ms_per_s)" \
  "$(goal "< 1 ms/s" "$(watch idle_cpu_ms_per_s)" 'a<1'); in clock ticks $(watch idle_cpu_ticks_ms_per_s)"
row "    wake-ups per s" "$(watch idle_wakeups_per_s)" "$(watch idle_wakeups_base_per_s)" ""
row "  resident KiB per idle stream" "$(watch idle_per_stream_kib)" "" \
  "$(goal "< 64 KiB" "$(watch idle_per_stream_kib)" 'a<64'); $(watch idle_rss_before_kib) -> $(watch idle_rss_kib) KiB"
# Not the connector's own, but what a stream costs too: its adb run.
row "    its adb run: KiB / CPU ms per s" "$(watch idle_adb_run_kib) / $(watch idle_adb_runs_cpu_ms_per_s)" "" \
  "$(watch idle_adb_runs) runs"
echo
echo "machine: $(nproc) cores, $(awk '/MemTotal/{printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -r); $(date -u +%F)"
