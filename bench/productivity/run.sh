#!/usr/bin/env bash
# The garden scan of a generated vault (5,000 notes, 50,000 attachments, 20 links a note) beside
# rg listing the same link pattern over it, the floor of reading every note's links.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bin="$root/build/bench/bench/productivity/garden_bench"
scratch_dir
"$bin" vault "$work"
pattern='\[\[([^\]\n]+)\]\]|\[[^\]\n]*\]\(\s*(<[^>\n]+>|[^)\n]+)\)'
"$bin" scan "$work"
ours=$(best_of 5 "$bin" scan "$work")
peer=$(best_of 5 rg -o -N "$pattern" "$work")
printf 'garden scan %.3f s, rg -o -N %.3f s, ratio %.2f\n' "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
