#!/usr/bin/env bash
# The test kit's benchmarks.
#   bench/testkit/run.sh synth [COUNT]: synth_data's generator and JSON output on a 20-field
#     schema (schema20.json) beside json-schema-faker 0.5.6 (npm, installed once under
#     ~/.cache/yelto-bench) on the same schema; best of five runs each. Goal: at least 3x.
#   bench/testkit/run.sh mock: the mock HTTP server under wrk at 1 and 50 connections
#     ("Connection: close") and at 50 kept-alive connections, beside nginx-light answering the
#     same JSON from a `return 200` location (goal: at least 0.5x its requests per second), ROUNDS
#     times back to back (default 3) with the load average and each side's CPU time per request;
#     then 100 clients at once on
#     a 200 ms route, and the threads and descriptors before start, while serving and after stop.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
here=$root/bench/testkit
what=${1:-synth}

bench_build synth_bench mock_bench
bin=$build/bench/testkit

install_apt() {
  if ! command -v "$1" >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq "$2" >&2; else sudo apt-get install -y -qq "$2" >&2; fi
  fi
}

if [ "$what" = synth ]; then
  count=${2:-10000}
  peer=${XDG_CACHE_HOME:-$HOME/.cache}/yelto-bench/jsf
  if [ ! -d "$peer/node_modules/json-schema-faker" ]; then
    mkdir -p "$peer"
    (cd "$peer" && npm install --no-audit --no-fund --silent json-schema-faker@0.5.6 >&2)
  fi
  ours=$("$bin/synth_bench" "$here/schema20.json" "$count")
  theirs=$(NODE_PATH="$peer/node_modules" node "$here/peer.js" "$here/schema20.json" "$count")
  python3 - "$ours" "$theirs" <<'PY'
import json, sys
a, b = json.loads(sys.argv[1]), json.loads(sys.argv[2])
print("%d records of a 20-field schema, rendered as JSON" % a["records"])
print("yelto synth_data:      %8.3fs  %9d records/s  peak RSS %d MB" % (a["seconds"], a["records_per_second"], a["peak_rss_kb"] // 1024))
print("json-schema-faker:     %8.3fs  %9d records/s  peak RSS %d MB" % (b["seconds"], b["records_per_second"], b["peak_rss_kb"] // 1024))
print("ratio %.1fx (goal >= 3x)" % (a["records_per_second"] / b["records_per_second"]))
PY
  exit 0
fi

[ "$what" = mock ] || { echo "usage: bench/testkit/run.sh synth [COUNT] | mock" >&2; exit 1; }
install_apt wrk wrk
install_apt nginx nginx-light
scratch=$(mktemp -d "${TMPDIR:-/tmp}/yelto-mock-bench.XXXXXX")
coproc MOCK { exec "$bin/mock_bench" serve; }
# The coprocess variables are gone once it ends: keep its pid for the clean-up.
mock_pid=$MOCK_PID mock_out=${MOCK[0]} mock_in=${MOCK[1]}
cleanup() {
  kill "$mock_pid" 2>/dev/null || true
  if [ -f "$scratch/nginx.pid" ]; then kill "$(cat "$scratch/nginx.pid")" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
read -r line <&"$mock_out"
port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$line")
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
body=$(curl -s "http://127.0.0.1:$port/json")
cat > "$scratch/nginx.conf" <<CONF
worker_processes 1;
pid $scratch/nginx.pid;
error_log $scratch/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $scratch; proxy_temp_path $scratch; fastcgi_temp_path $scratch;
  uwsgi_temp_path $scratch; scgi_temp_path $scratch;
  server {
    listen 127.0.0.1:$nport;
    location /json { default_type application/json; return 200 '$body'; }
  }
}
CONF
nginx -c "$scratch/nginx.conf" -p "$scratch"
sleep 0.3
worker=$(pgrep -P "$(cat "$scratch/nginx.pid")" | head -1)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Requests per second, then the server's CPU microseconds per request.
# A fourth argument "keep" leaves the connections open between requests.
measure() {
  local t0 t1 out
  local close=(-H "Connection: close")
  [ "${4:-}" = keep ] && close=()
  t0=$(ticks "$3")
  out=$(wrk -t1 -c"$1" -d5s "${close[@]}" "$2")
  t1=$(ticks "$3")
  echo "$out" | awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" \
    '/requests in/ {n = $1} /Requests\/sec/ {r = $2} END {printf "%s %.0f\n", r, t * 1e6 / hz / n}'
}
for round in $(seq "${ROUNDS:-3}"); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  for c in 1 50; do
    read -r ours ours_cpu < <(measure "$c" "http://127.0.0.1:$port/json" "$mock_pid")
    read -r theirs theirs_cpu < <(measure "$c" "http://127.0.0.1:$nport/json" "$worker")
    python3 -c 'import sys; c,a,b,x,y=sys.argv[1:]; print("%2s connections: mock %9.0f req/s (%s us CPU each), nginx %9.0f req/s (%s us CPU each), ratio %.2fx (goal >= 0.5x)" % (c, float(a), x, float(b), y, float(a)/float(b)))' "$c" "$ours" "$theirs" "$ours_cpu" "$theirs_cpu"
  done
  read -r ours ours_cpu < <(measure 50 "http://127.0.0.1:$port/json" "$mock_pid" keep)
  read -r theirs theirs_cpu < <(measure 50 "http://127.0.0.1:$nport/json" "$worker" keep)
  python3 -c 'import sys; a,b,x,y=sys.argv[1:]; print("50 kept-alive:  mock %9.0f req/s (%s us CPU each), nginx %9.0f req/s (%s us CPU each), ratio %.2fx (goal >= 0.5x)" % (float(a), x, float(b), y, float(a)/float(b)))' "$ours" "$theirs" "$ours_cpu" "$theirs_cpu"
done
"$bin/mock_bench" slow "$port" 100
exec {mock_in}>&-
read -r line <&"$mock_out"
echo "threads and descriptors (before start, serving, after stop): $line"
