#!/usr/bin/env bash
# perf_compare's own overhead: `true` and `sleep 0.01` timed through `yelto mcp` (GPU ON, no
# model server) beside hyperfine on the same commands, median milliseconds of each. The goal is
# a median within 2 ms of hyperfine's.
# Usage: [RUNS=30] bench/workday/run.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
runs=${RUNS:-30}
bench_build yelto
need_tool hyperfine hyperfine
scratch_dir

request=$(printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"perf_compare","arguments":{"commands":[{"name":"true","command":"true"},{"name":"sleep","command":"sleep 0.01"}],"cwd":"%s","runs":%d,"warmup":3}}}' "$work" "$runs")
printf '%s\n' "$request" | YELTO_DATA_DIR="$work/data" YELTO_GPU=1 YELTO_GPU_URL=http://127.0.0.1:9 \
  "$build/yelto" mcp --no-warmup >"$work/reply.json"
hyperfine -N --runs "$runs" --warmup 3 --export-json "$work/hf-true.json" 'true' >/dev/null 2>&1
hyperfine --runs "$runs" --warmup 3 --export-json "$work/hf-sleep.json" 'sleep 0.01' >/dev/null 2>&1

/usr/bin/python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
reply = json.loads(open(f"{work}/reply.json").readline())
results = {r["name"]: r for r in reply["result"]["structuredContent"]["results"]}
for name, file in (("true", "hf-true.json"), ("sleep", "hf-sleep.json")):
    hf = json.load(open(f"{work}/{file}"))["results"][0]["median"] * 1000
    ours = results[name]["median"]
    print(f"{name:6} perf_compare median {ours:7.2f} ms  hyperfine {hf:7.2f} ms  difference {ours - hf:+6.2f} ms"
          f"  maxRSS {results[name]['maxRSS']} bytes")
PY
