#!/usr/bin/env bash
# doc_compare of two versions of a 2,000-clause contract beside wdiff on the same files, and
# doc_conflicts on two 10,000-line documents (facts per second, peak memory).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/bench/bench/documents/documents_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-docbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin" contracts "$work"
best() {  # best of ten wall times of a command, in seconds (the machine is shared)
  local b=999
  for _ in $(seq 10); do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    b=$(echo "$e - $s" | bc -l | awk -v b="$b" '{print ($1 < b) ? $1 : b}')
  done
  echo "$b"
}
"$bin" compare "$work/before.txt" "$work/after.txt"
ours=$(best "$bin" compare "$work/before.txt" "$work/after.txt")
peer=$(best wdiff -s "$work/before.txt" "$work/after.txt")
printf 'doc_compare %.3f s, wdiff %.3f s, ratio %.2f\n' "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
/usr/bin/time -f 'doc_conflicts peak %M KiB' "$bin" conflicts 10000
