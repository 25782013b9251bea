#!/usr/bin/env bash
# CPU time a page (user + system) of yelto's text recognition, all pages in one ocr_image call,
# beside the tesseract command-line program run once per page on the same pages with the same
# languages (`tesseract PAGE - -l kor+eng`), both held to one thread (OMP_THREAD_LIMIT=1); yelto
# reads a batch's pages on threads of their own, side by side, which on a loaded machine count
# each other's stalls as CPU time. --core pins both to one core (the batch then sizes its workers
# to that one core and reads its pages one after another, each engine started once).
# The pages are generated ones (Korean and English lines on 1 to 3 megapixels) and, with
# --pages (may be given again), the PNGs of a folder (the accuracy pages: accuracy.sh --keep DIR;
# the rows pages: rows.sh --keep DIR). "again" is a second call over the same pages in the same
# process, which finds the engines the first one started (a process reading pages once pays
# their start as the command-line program does for every page).
# Usage: bench/ocr/cpu.sh [--count N] [--pages DIR] [--bench-binary OCR_BENCH] [--core N]
#   --count: how many generated pages (default 12; 0 for none).
#   --bench-binary: the ocr_bench program to measure (default: a Release build in build/bench).
#   --core: the one core both run on (default: any cores).
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
count=12
pages=()
bin=""
core=""
while [ $# -gt 0 ]; do
    case "$1" in
        --count) count=$2; shift 2 ;;
        --pages) pages+=("$2"); shift 2 ;;
        --bench-binary) bin=$2; shift 2 ;;
        --core) core=$2; shift 2 ;;
        *) echo "usage: bench/ocr/cpu.sh [--count N] [--pages DIR] [--bench-binary OCR_BENCH] [--core N]" >&2
           exit 1 ;;
    esac
done
if [ -z "$bin" ]; then
    bench_build ocr_bench
    bin="$build/bench/ocr/ocr_bench"
fi

scratch_dir
export OMP_THREAD_LIMIT=1

# Prints the user + system seconds of a command, its output thrown away.
pin=()
[ -n "$core" ] && pin=(taskset -c "$core")
cpu_of() {
    /usr/bin/time -f "%U %S" -o "$work/time" "${pin[@]}" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}

# The CPU seconds of a second call in one process, as `yelto mcp` serves a client's next call
# with the engines its first one started.
again_of() {
    "${pin[@]}" "$bin" --calls 2 "$@" 2>"$work/calls" >/dev/null
    awk '$1 == "call" && $2 == 2 { printf "%.3f", $6 }' "$work/calls"
}

# One row per page set: its pages, CPU a page of both, the ratio; then the second call's.
measure() {
    local label=$1 ours again cli=0 one
    shift
    ours=$(cpu_of "$bin" "ko-KR,en-US" "$@")
    again=$(again_of "ko-KR,en-US" "$@")
    for f in "$@"; do
        one=$(cpu_of tesseract "$f" - -l kor+eng)
        cli=$(awk -v a="$cli" -v b="$one" 'BEGIN { print a + b }')
    done
    awk -v label="$label" -v n="$#" -v ours="$ours" -v again="$again" -v cli="$cli" 'BEGIN {
        printf "%-28s %5d %12.3f %12.3f %7.2fx %12.3f %7.2fx\n", label, n, ours / n, cli / n, ours / cli,
               again / n, again / cli }'
}

echo "one thread, $([ -n "$core" ] && echo "core $core" || echo "any cores"), load $(cut -d" " -f1 /proc/loadavg)"
printf "%-28s %5s %12s %12s %8s %12s %8s\n" "pages" "count" "yelto s/page" "CLI s/page" "ratio" "again s/page" \
    "ratio"
if [ "$count" -gt 0 ]; then
    mkdir -p "$work/generated"
    /usr/bin/python3 "$root/bench/ocr/generated_pages.py" "$work/generated" "$count"
    measure "generated (1-3 MP)" "$work"/generated/page*.png
fi
shopt -s nullglob
for dir in "${pages[@]}"; do
    files=("$dir"/*.png)
    if [ ${#files[@]} -gt 0 ]; then measure "$(basename "$dir")" "${files[@]}"; fi
done
