#!/usr/bin/env bash
# The garden scan of a generated vault (5,000 notes, 50,000 attachments, 20 links a note) beside
# rg listing the same link pattern over it, the floor of reading every note's links.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/bench/bench/productivity/garden_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-gardenbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin" vault "$work"
best() {  # best of five wall times of a command, in seconds (the machine is shared)
  local b=999
  for _ in $(seq 5); do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    b=$(echo "$e - $s" | bc -l | awk -v b="$b" '{print ($1 < b) ? $1 : b}')
  done
  echo "$b"
}
pattern='\[\[([^\]\n]+)\]\]|\[[^\]\n]*\]\(\s*(<[^>\n]+>|[^)\n]+)\)'
"$bin" scan "$work"
ours=$(best "$bin" scan "$work")
peer=$(best rg -o -N "$pattern" "$work")
printf 'garden scan %.3f s, rg -o -N %.3f s, ratio %.2f\n' "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
