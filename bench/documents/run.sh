#!/usr/bin/env bash
# doc_compare of two versions of a 2,000-clause contract beside wdiff on the same files, and
# doc_conflicts on two 10,000-line documents (facts per second, peak memory).
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bin="$root/build/bench/bench/documents/documents_bench"
scratch_dir
"$bin" contracts "$work"
"$bin" compare "$work/before.txt" "$work/after.txt"
ours=$(best_of 10 "$bin" compare "$work/before.txt" "$work/after.txt")
peer=$(best_of 10 wdiff -s "$work/before.txt" "$work/after.txt")
printf 'doc_compare %.3f s, wdiff %.3f s, ratio %.2f\n' "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
/usr/bin/time -f 'doc_conflicts peak %M KiB' "$bin" conflicts 10000
