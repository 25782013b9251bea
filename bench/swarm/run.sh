#!/usr/bin/env bash
# The load test's benchmark: user_swarm's engine against a fixed-reply keep-alive epoll server
# (swarm_server, 127.0.0.1) beside wrk (Debian) as the peer client.
#   1. 100 users, one GET, no think time, for SECONDS (10 unless given), then wrk -t1 -c100 for
#      as long; both clients on the same cores (SWARM_CLIENT_CPUS, "1"), the server apart from
#      them (SWARM_SERVER_CPUS, "0"). Goals: requests/s at least 0.3x wrk's, CPU per request at
#      most 3x wrk's.
#   2. 1000 users x 1 request: no transport failure (status 0).
#   3. A report of 10^6 samples: record, merge, report, text and JSON.
# Every step runs under `timeout`, so a hang ends the run.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
seconds=${1:-10}
client_cpus=${SWARM_CLIENT_CPUS:-1}
server_cpus=${SWARM_SERVER_CPUS:-0}

need_tool wrk wrk
bench_build swarm_bench swarm_server
bin=$build/bench/swarm

coproc SERVER { exec taskset -c "$server_cpus" "$bin/swarm_server"; }
trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
read -r line <&"${SERVER[0]}"
port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$line")
url=http://127.0.0.1:$port/items
limit=$(( seconds * 3 + 30 ))

ours=$(timeout "$limit" taskset -c "$client_cpus" "$bin/swarm_bench" run "$url" 100 "$seconds")
theirs=$(timeout "$limit" python3 - "$client_cpus" "$seconds" "$url" <<'PY'
import json, re, resource, subprocess, sys
cpus, seconds, url = sys.argv[1:]
out = subprocess.run(["taskset", "-c", cpus, "wrk", "-t1", "-c100", "-d%ss" % seconds, url],
                     check=True, capture_output=True, text=True).stdout
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
requests = int(re.search(r"(\d+) requests in", out).group(1))
rps = float(re.search(r"Requests/sec:\s*([\d.]+)", out).group(1))
cpu = usage.ru_utime + usage.ru_stime
print(json.dumps({"requests": requests, "rps": rps, "cpu_seconds": cpu, "cpu_us_per_request": cpu / requests * 1e6}))
PY
)
python3 - "$ours" "$theirs" "$client_cpus" <<'PY'
import json, sys
a, b = json.loads(sys.argv[1]), json.loads(sys.argv[2])
print("100 users, one GET, no think time, client on CPUs %s" % sys.argv[3])
print("user_swarm engine: %9.0f req/s  %6.2f us CPU/request  (%d requests, %d status 0, p50 %.3f ms)" % (
    a["rps"], a["cpu_us_per_request"], a["requests"], a["status0"], a["p50_ms"]))
print("wrk -t1 -c100:     %9.0f req/s  %6.2f us CPU/request  (%d requests)" % (b["rps"], b["cpu_us_per_request"], b["requests"]))
print("throughput %.2fx wrk (goal >= 0.3x), CPU per request %.2fx wrk (goal <= 3x)" % (
    a["rps"] / b["rps"], a["cpu_us_per_request"] / b["cpu_us_per_request"]))
PY

once=$(timeout 120 taskset -c "$client_cpus" "$bin/swarm_bench" once "$url" 1000) || { echo "1000 users: failed: $once"; exit 1; }
echo "1000 users x 1 request: $once"
echo "report of 10^6 samples: $(timeout 120 "$bin/swarm_bench" report 1000000)"
