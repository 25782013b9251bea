#!/usr/bin/env bash
# egress_report over a generated ledger of LINES lines beside `jq -s` computing the same
# per-destination counts (wall seconds and peak memory, best of RUNS), then agent_check's rule
# pass over 10,000 generated commands (p50/p99 per command). Files go to a scratch folder.
# Usage: [RUNS=3] bench/egress/run.sh [LINES]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
lines=${1:-1000000}
bench_build egress_bench
bench="$build/bench/egress/egress_bench"
command -v jq >/dev/null || { echo "jq is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-egress-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/egress"

/usr/bin/python3 - "$work/data/egress/ledger.jsonl" "$lines" <<'PY'
import sys, random
path, lines = sys.argv[1], int(sys.argv[2])
random.seed(1)
dests = ["claude", "chatgpt", "gemini", "cloud", "copilot"]
kinds = ['{}', '{}', '{"email":1}', '{"card":1}', '{"phone":2,"email":1}', '{"api_key":1}']
with open(path, "w") as out:
    buf = []
    for i in range(lines):
        buf.append('{"at":"2025-%02d-%02dT%02d:%02d:%02dZ","dest":"%s","hash":"%016x","chars":%d,"kinds":%s,"purpose":"review %d"}\n'
                   % (1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60, dests[i % 5], random.getrandbits(64) if i % 10 else i % 1000,
                      random.randint(1, 20000), kinds[i % 6], i % 100))
        if len(buf) >= 100000:
            out.write("".join(buf)); buf = []
    out.write("".join(buf))
PY
size=$(stat -c %s "$work/data/egress/ledger.jsonl")
echo "ledger: $lines lines, $((size / 1048576)) MiB"

measure() {  # label command...: best wall seconds of RUNS and the peak memory of that run
  local label=$1; shift
  local best="" mem=""
  for _ in $(seq "${RUNS:-3}"); do
    /usr/bin/time -o "$work/time" -f "%e %M" "$@" >"$work/out.$label" 2>/dev/null
    read -r secs kb < <(tail -1 "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; mem=$kb; fi
  done
  printf '%-12s %6.2f s  %7d MiB peak\n' "$label" "$best" "$((mem / 1024))"
  echo "$best" >"$work/last.$label"
}

measure report "$bench" report "$work/data" 2025-01-01
measure jq jq -cs 'group_by(.dest) | map({key: .[0].dest, value: length}) | from_entries' "$work/data/egress/ledger.jsonl"
awk -v a="$(cat "$work/last.report")" -v b="$(cat "$work/last.jq")" 'BEGIN{printf "report is %.1fx faster than jq -s\n", b / a}'
# The per-destination counts agree.
ours=$(jq -c 'with_entries(.value = .value.count)' "$work/out.report")
theirs=$(jq -cS . "$work/out.jq")
[ "$(echo "$ours" | jq -cS .)" = "$theirs" ] || { echo "counts differ: $ours vs $theirs" >&2; exit 1; }
"$bench" rules 10000
