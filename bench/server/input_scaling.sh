#!/usr/bin/env bash
# Peak memory of one MCP call of log_digest, bigdata_profile, compress and table_convert (a CSV
# file to JSON, cut at the reply cap) on generated input at
# 1x, 10x and 100x a base size, through `yelto mcp` (start-up included), beside the peak of a
# streaming peer on the same file: `LC_ALL=C sort | uniq -c` over the masked lines for log_digest,
# `LC_ALL=C sort -u` of the first column for bigdata_profile, `grep -C 2` for compress, `head -c`
# of the reply cap for table_convert. The
# column "growth" is the tool's peak at this size over its peak at 1x: near 1 means the memory
# does not follow the input.
# Usage: bench/server/input_scaling.sh [base MB]   (default 2; YELTO_PROGRAM=path runs another build)
#
# Measured here on 2026-12-28 with base 2 (2, 20 and 200 MB), the Debug test build as
# YELTO_PROGRAM, after log_digest stopped keeping every line's place and compress read files in
# pieces (before, by a plain `yelto mcp` call outside this script: log_digest 27 MB at 2 MB and
# 41 MB at 20 MB, about 64 bytes a line; compress 24 and 43 MB, the file held whole):
#   tool             input_MB yelto_peakMB   growth  peer_peakMB
#   log_digest              2         32.4     1.00          3.7
#   log_digest             20         36.6     1.13         11.1
#   log_digest            200         73.5     2.26         11.2
#   bigdata_profile         2         33.5     1.00          3.7
#   bigdata_profile        20         65.5     1.96          8.0
#   bigdata_profile       200         65.7     1.96          8.0
#   compress                2         29.2     1.00          3.1
#   compress               20         29.4     1.01          2.9
#   compress              200         29.2     1.00          3.0
# log_digest still grows by about 20 bytes a line at its peak: 4 for the line number of each
# line, 4 for each whole number the spike rule needs (8 when fractional), and one copy of the
# largest slot's values while its median is taken; the digest needs them all.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if [ -z "${YELTO_PROGRAM:-}" ]; then
    bench_build yelto
fi
yelto=${YELTO_PROGRAM:-$build/yelto}
base=${1:-2}

scratch_dir
# The data tools are served in GPU ON mode; none of these calls reaches a model.
export YELTO_DATA_DIR="$work/data" HOME="$work/home" LC_ALL=C.UTF-8 TZ=UTC YELTO_GPU=1 YELTO_EXPERIMENTAL=1 \
    YELTO_GPU_URL=http://127.0.0.1:9
mkdir -p "$HOME"

generate() {  # kind file size_mb
    /usr/bin/python3 - "$@" <<'PY'
import random, sys
kind, path, size = sys.argv[1], sys.argv[2], int(float(sys.argv[3]) * 1000 * 1000)
rng = random.Random(7)
total = 0
with open(path, "w", encoding="utf-8") as f:
    if kind == "csv":
        f.write("id,city,amount,when,note\n")
    out = []
    while total < size:
        if kind == "csv":
            line = "%d,%s,%d.%02d,2024-%02d-%02d,%s\n" % (
                rng.randrange(1 << 30), rng.choice(["서울", "부산", "대구", "Lyon", "Oslo"]), rng.randrange(100000),
                rng.randrange(100), rng.randrange(1, 13), rng.randrange(1, 29), "n%d" % rng.randrange(1 << 20))
        else:
            level = "ERROR" if rng.random() < 0.02 else "INFO"
            line = "2024-05-01T12:%02d:%02d.%03dZ %s [worker-%d] request id=%d handled in %dms path=/api/%d\n" % (
                rng.randrange(60), rng.randrange(60), rng.randrange(1000), level, rng.randrange(16),
                rng.randrange(1 << 20), rng.randrange(5000), rng.randrange(1000))
        out.append(line)
        total += len(line.encode("utf-8"))
        if len(out) >= 10000:
            f.write("".join(out))
            out = []
    f.write("".join(out))
PY
}

# peak KB of one tools/call answered by `yelto mcp`: input stays open until the answer came
mcpPeak() {  # tool arguments-json
    /usr/bin/python3 - "$yelto" "$work/time" "$1" "$2" <<'PY' || return 1
import json, subprocess, sys
yelto, timing, tool, arguments = sys.argv[1:5]
p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", timing, yelto, "mcp", "--no-warmup"],
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
init = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}
call = {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": tool, "arguments": json.loads(arguments)}}
p.stdin.write((json.dumps(init) + "\n" + json.dumps(call) + "\n").encode())
p.stdin.flush()
answered = False
for line in p.stdout:
    if line.startswith(b'{"jsonrpc":"2.0","id":2'):
        answered = b'"isError":false' in line
        break
p.stdin.close()
p.wait()
if not answered:
    sys.exit("no answer from " + tool)
PY
    tail -n 1 "$work/time"
}
peerPeak() {
    /usr/bin/time -f "%M" -o "$work/time" bash -c "$1" >/dev/null 2>&1
    tail -n 1 "$work/time"
}

printf '%-16s %8s %12s %8s %12s\n' tool input_MB yelto_peakMB growth peer_peakMB
for tool in log_digest bigdata_profile compress table_convert; do
    first=""
    for factor in 1 10 100; do
        mb=$((base * factor))
        if [ "$tool" = bigdata_profile ] || [ "$tool" = table_convert ]; then file="$work/in-$mb.csv"; generate csv "$file" "$mb"
        else file="$work/in-$mb.log"; generate log "$file" "$mb"; fi
        case $tool in
            log_digest) kb=$(mcpPeak log_digest "{\"path\":\"$file\",\"remember\":false}")
                        peer=$(peerPeak "LC_ALL=C sed -E 's/[0-9]+/N/g' '$file' | LC_ALL=C sort | uniq -c") ;;
            bigdata_profile) kb=$(mcpPeak bigdata_profile "{\"path\":\"$file\"}")
                        peer=$(peerPeak "cut -d, -f2 '$file' | LC_ALL=C sort -u") ;;
            compress) kb=$(mcpPeak compress "{\"path\":\"$file\"}")
                        peer=$(peerPeak "grep -n -C 2 -E 'ERROR|WARN' '$file'") ;;
            table_convert) kb=$(mcpPeak table_convert "{\"path\":\"$file\",\"to\":\"json\"}")
                        peer=$(peerPeak "head -c 8388608 '$file'") ;;
        esac
        [ -n "$first" ] || first=$kb
        awk -v t="$tool" -v mb="$mb" -v kb="$kb" -v f="$first" -v p="$peer" 'BEGIN {
            printf "%-16s %8d %12.1f %8.2f %12.1f\n", t, mb, kb / 1024, kb / f, p / 1024 }'
        rm -f "$file"
    done
done
