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
# The same CPU time moves by a fifth between runs on a shared machine, so each page set is
# measured in rounds, yelto's first call, its second call and the command-line runs in turn
# within a round; the figures are the medians over the rounds (each ratio taken within its
# round). --baseline adds an earlier ocr_bench to the same rounds.
# Usage: bench/ocr/cpu.sh [--count N] [--pages DIR] [--rounds R] [--bench-binary OCR_BENCH]
#                         [--baseline OCR_BENCH] [--core N]
#   --count: how many generated pages (default 12; 0 for none).
#   --rounds: rounds a page set (default 3).
#   --bench-binary: the ocr_bench program to measure (default: a Release build in build/bench).
#   --baseline: an earlier ocr_bench program, measured the same way in the same rounds.
#   --core: the one core both run on (default: any cores).
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
usage="usage: bench/ocr/cpu.sh [--count N] [--pages DIR] [--rounds R] [--bench-binary OCR_BENCH] [--baseline OCR_BENCH] [--core N]"
count=12
rounds=3
pages=()
bin=""
baseline=""
core=""
while [ $# -gt 0 ]; do
    case "$1" in
        --count) count=$2; shift 2 ;;
        --pages) pages+=("$2"); shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --bench-binary) bin=$2; shift 2 ;;
        --baseline) baseline=$2; shift 2 ;;
        --core) core=$2; shift 2 ;;
        *) echo "$usage" >&2; exit 1 ;;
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
    local program=$1
    shift
    "${pin[@]}" "$program" --calls 2 "$@" 2>"$work/calls" >/dev/null
    awk '$1 == "call" && $2 == 2 { printf "%.3f", $6 }' "$work/calls"
}

# The command-line program's CPU seconds over all the pages, one run a page.
cli_of() {
    local total=0 one f
    for f in "$@"; do
        one=$(cpu_of tesseract "$f" - -l kor+eng)
        total=$(awk -v a="$total" -v b="$one" 'BEGIN { print a + b }')
    done
    echo "$total"
}

# One row per page set and program: its pages, the medians of CPU a page of both and of the
# ratio, then the second call's. Each round appends "program first again cli" to $work/rounds.
measure() {
    local label=$1 round program
    shift
    : >"$work/rounds"
    for round in $(seq "$rounds"); do
        local cli
        for program in "$bin" ${baseline:+"$baseline"}; do
            echo "$program $(cpu_of "$program" "ko-KR,en-US" "$@") $(again_of "$program" "ko-KR,en-US" "$@")" \
                >>"$work/rounds.part"
        done
        cli=$(cli_of "$@")
        while read -r program first again; do
            echo "$program $first $again $cli" >>"$work/rounds"
        done <"$work/rounds.part"
        rm -f "$work/rounds.part"
    done
    for program in "$bin" ${baseline:+"$baseline"}; do
        local name=yelto
        [ "$program" != "$bin" ] && name=baseline
        awk -v p="$program" -v label="$label $name" -v n="$#" '
            function median(a, k,   i, j, t) {
                for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
                return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
            }
            $1 == p { k++; f[k] = $2 / n; c[k] = $4 / n; a[k] = $3 / n; r[k] = $2 / $4; s[k] = $3 / $4 }
            END {
                printf "%-30s %5d %12.3f %12.3f %7.2fx %12.3f %7.2fx\n", label, n, median(f, k), median(c, k),
                       median(r, k), median(a, k), median(s, k)
            }' "$work/rounds"
    done
}

echo "one thread, $([ -n "$core" ] && echo "core $core" || echo "any cores"), load $(cut -d" " -f1 /proc/loadavg), medians of $rounds rounds"
printf "%-30s %5s %12s %12s %8s %12s %8s\n" "pages" "count" "yelto s/page" "CLI s/page" "ratio" "again s/page" \
    "ratio"
measure_page_sets "$count" ${pages[@]+"${pages[@]}"}
