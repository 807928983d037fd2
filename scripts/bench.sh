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
cmake --build --preset release --target korvane-pro-connector fake_adb fake_tv perf_bench scan_bench scan_reference >/dev/null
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
val() { awk -v k="$1" '$1==k{print $2}' "$work/perf"; }
# Scans in test namespaces, each beside today's design (128 workers) on the same network.
./build/bench/scan_bench >"$work/scan"
sv() { awk -v k="$1" '$1==k{print $2}' "$work/scan"; }

hello_rate=$(wrk_rate <<<"$ours"); nginx_rate=$(wrk_rate <<<"$theirs")
p50=$(wrk_pct 50% <<<"$ours"); p99=$(wrk_pct 99% <<<"$ours"); np99=$(wrk_pct 99% <<<"$theirs")
r() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
yes() { awk -v c="$1" 'BEGIN{print (c ? "met" : "NOT met")}'; }

printf '%-40s %14s %14s %8s  %s\n' "figure" "connector" "reference" "ratio" "goal"
printf '%-40s %14s %14s %8s  %s\n' "hello requests/s (32 conns)" "$hello_rate" "$nginx_rate" "$(r "$hello_rate" "$nginx_rate")" \
  ">= 0.6x nginx: $(yes "$(awk -v a="$hello_rate" -v b="$nginx_rate" 'BEGIN{print (a>=0.6*b)}')")"
printf '%-40s %14s %14s %8s  %s\n' "hello p50 / p99 ms" "$p50 / $p99" "p99 $np99" "" \
  "p99 < 1 ms: $(yes "$(awk -v a="$p99" 'BEGIN{print (a<1)}')")"
# The device route beside the same fake adb spawned plainly (posix_spawn, a
# pipe read to its end, waitpid) from the benchmark itself, and beside the
# connector's own runner called directly.
dd=$(val devices_direct_ms); dn=$(val devices_runner_ms); dr=$(val devices_routed_ms)
ar=$(val devices_routed_added_ms); an=$(val devices_runner_added_ms); ak=$(val devices_kept_alive_added_ms)
printf '%-40s %14s %14s %8s  %s\n' "devices median ms (one at a time)" "$dr" "$dd" "$(r "$dr" "$dd")" \
  "< 0.3 ms added: $ar ms, $(yes "$(awk -v a="$ar" 'BEGIN{print (a<0.3)}')")"
printf '%-40s %14s %14s %8s  %s\n' "  the runner alone, one at a time" "$dn" "$dd" "$(r "$dn" "$dd")" "$an ms added"
rr=$(val devices_routed_rate); rd=$(val devices_direct_rate); rn=$(val devices_runner_rate)
printf '%-40s %14s %14s %8s  %s\n' "devices per s (32 at once)" "$rr" "$rd" "$(r "$rr" "$rd")" \
  ">= 0.95x direct: $(yes "$(awk -v a="$rr" -v b="$rd" 'BEGIN{print (a>=0.95*b)}')")"
printf '%-40s %14s %14s %8s  %s\n' "  the runner alone, 32 threads" "$rn" "$rd" "$(r "$rn" "$rd")" ""
dk=$(val devices_kept_alive_ms)
printf '%-40s %14s %14s %8s  %s\n' "  one at a time, kept-alive connection" "$dk" "$dd" "$(r "$dk" "$dd")" \
  "< 0.3 ms added: $ak ms, $(yes "$(awk -v a="$ak" 'BEGIN{print (a<0.3)}')")"
rk=$(val devices_kept_alive_rate)
printf '%-40s %14s %14s %8s  %s\n' "  32 at once, each kept alive" "$rk" "$rd" "$(r "$rk" "$rd")" ""
sd=$(val shell_direct_ms); sk=$(val shell_kept_alive_ms)
printf '%-40s %14s %14s %8s  %s\n' "shell \"echo hi\" ms, kept alive" "$sk" "$sd" "$(r "$sk" "$sd")" \
  "$(val shell_kept_alive_added_ms) ms added"
printf '%-40s %14s %14s %8s  %s\n' "  shells per s, 32 kept alive" "$(val shell_kept_alive_rate)" "$rd" \
  "$(r "$(val shell_kept_alive_rate)" "$rd")" ""
printf '%-40s %14s %14s %8s  %s\n' "devices per s, 2000 kept-alive conns" "$(wrk_rate <<<"$many")" "" "" \
  "p50 / p99 ms: $(wrk_pct 50% <<<"$many") / $(wrk_pct 99% <<<"$many")"
printf '%-40s %14s %14s %8s  %s\n' "resident KiB: start / after hello" "$rss_start / $rss_after_hello" "" "" \
  "back near start: $(yes "$(awk -v a="$rss_after_hello" -v b="$rss_start" 'BEGIN{print (a<=b*1.5+2048)}')")"
s100=$(val rss_100_shells_kib)
printf '%-40s %14s %14s %8s  %s\n' "resident KiB during 100 shells" "$s100" "" "" \
  "< 40 MiB: $(yes "$(awk -v a="$s100" 'BEGIN{print (a<40960)}')")"
pc=$(val idle_per_connection_bytes)
printf '%-40s %14s %14s %8s  %s\n' "bytes per idle connection ($(val idle_connections))" "$pc" "" "" \
  "< 8 KiB: $(yes "$(awk -v a="$pc" 'BEGIN{print (a<8192)}')")"
echo
printf '%-40s %14s %14s %8s  %s\n' "scan, s (median of 3)" "connector" "today's" "ratio" "goal"
for n in 1 3 6; do
  o=$(sv "empty_${n}_ours"); t=$(sv "empty_${n}_today")
  printf '%-40s %14s %14s %8s  %s\n' "  $n empty /24" "$o" "$t" "$(r "$o" "$t")" \
    "<= 1.3 s: $(yes "$(awk -v a="$o" 'BEGIN{print (a<=1.3)}')")"
done
o=$(sv hosts_20_ours); t=$(sv hosts_20_today); e=$(sv empty_1_ours)
printf '%-40s %14s %14s %8s  %s\n' "  /24, 20 on 5555 (10 Cast)" "$o" "$t" "$(r "$o" "$t")" \
  "<= empty + 0.3 s: $(yes "$(awk -v a="$o" -v b="$e" 'BEGIN{print (a<=b+0.3)}')")"
o=$(sv mdns_tv_ours); t=$(sv mdns_tv_today)
printf '%-40s %14s %14s %8s  %s\n' "  /24 with an mDNS TV" "$o" "$t" "$(r "$o" "$t")" ""
for k in tarpit_trickle tarpit_silent silent_dns; do
  case $k in
    tarpit_trickle) what="201 hosts, 8008 trickles";;
    tarpit_silent) what="201 hosts, 8008 never answers";;
    silent_dns) what="201 hosts, DNS never answers";;
  esac
  o=$(sv "${k}_one"); w=$(sv "${k}_twenty")
  printf '%-40s %14s %14s %8s  %s\n' "  $what" "$o" "" "" \
    "<= 2.7 s: $(yes "$(awk -v a="$o" 'BEGIN{print (a<=2.7)}')")"
  printf '%-40s %14s %14s %8s  %s\n' "    slowest of 20 at once" "$w" "" "" \
    "<= 4 s: $(yes "$(awk -v a="$w" 'BEGIN{print (a<=4)}')")"
  tb=$(sv "${k}_threads_before"); ta=$(sv "${k}_threads_after")
  printf '%-40s %14s %14s %8s  %s\n' "    threads before / after the scans" "$tb / $ta" "" "" \
    "back to baseline: $(yes "$(awk -v a="$ta" -v b="$tb" 'BEGIN{print (a<=b && a>0)}')")"
done
p6=$(sv peak_6_kib)
printf '%-40s %14s %14s %8s  %s\n' "  peak resident KiB, 6 /24s" "$p6" "" "" \
  "< 40 MiB: $(yes "$(awk -v a="$p6" 'BEGIN{print (a<40960)}')")"
echo
echo "machine: $(nproc) cores, $(awk '/MemTotal/{printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -r); $(date -u +%F)"
