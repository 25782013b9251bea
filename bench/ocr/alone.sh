#!/usr/bin/env bash
# One page read alone, as `yelto ocr PAGE` reads a screenshot an agent hands it: wall and CPU
# seconds (user + system) beside `tesseract PAGE - -l kor+eng`, both with their own thread
# settings (the command-line program runs Tesseract's OpenMP teams; yelto keeps them on one
# thread). Each page is read in rounds, yelto, the baseline and the command-line program in turn;
# the figures are the medians over the rounds of the sums over the pages, and the ratios of those.
# The pages are six generated ones (Korean and English lines on 1 to 3 megapixels) and, with
# --pages (may be given again), the PNGs of a folder.
# Usage: bench/ocr/alone.sh [--pages DIR] [--rounds R] [--baseline YELTO_BINARY]
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
usage="usage: bench/ocr/alone.sh [--pages DIR] [--rounds R] [--baseline YELTO_BINARY]"
rounds=3
pages=()
baseline=""
while [ $# -gt 0 ]; do
    case "$1" in
        --pages) pages+=("$2"); shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --baseline) baseline=$2; shift 2 ;;
        *) echo "$usage" >&2; exit 1 ;;
    esac
done
bench_build yelto
bin="$build/yelto"
scratch_dir
unset OMP_THREAD_LIMIT

# "wall cpu" of one run, its output thrown away.
timed() {
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f %.3f", $1, $2 + $3 }' "$work/time"
}

# One row per page set and program: medians over the rounds of wall and CPU summed over the
# pages, and their ratios to the command-line program's within each round.
measure() {
    local label=$1 round f
    shift
    : >"$work/rounds"
    for round in $(seq "$rounds"); do
        : >"$work/rounds.$round"
        for f in "$@"; do
            echo "yelto $(timed "$bin" ocr "$f")" >>"$work/rounds.$round"
            [ -n "$baseline" ] && echo "baseline $(timed "$baseline" ocr "$f")" >>"$work/rounds.$round"
            echo "cli $(timed tesseract "$f" - -l kor+eng)" >>"$work/rounds.$round"
        done
        awk -v r="$round" '{ w[$1] += $2; c[$1] += $3 } END { for (p in w) print r, p, w[p], c[p] }' \
            "$work/rounds.$round" >>"$work/rounds"
    done
    awk -v label="$label" -v n="$#" '
        function median(a, k,   i, j, t) {
            for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
        }
        { w[$1, $2] = $3; c[$1, $2] = $4; if ($1 > rounds) rounds = $1; seen[$2] = 1 }
        END {
            for (p in seen) {
                if (p == "cli") continue
                for (r = 1; r <= rounds; r++) {
                    pw[r] = w[r, p] / n; pc[r] = c[r, p] / n; rw[r] = w[r, p] / w[r, "cli"]; rc[r] = c[r, p] / c[r, "cli"]
                    cw[r] = w[r, "cli"] / n; cc[r] = c[r, "cli"] / n
                }
                printf "%-22s %-8s %5d %9.3f %9.3f %9.3f %9.3f %7.2fx %7.2fx\n", label, p, n, median(pw, rounds),
                       median(pc, rounds), median(cw, rounds), median(cc, rounds), median(rw, rounds), median(rc, rounds)
            }
        }' "$work/rounds"
}

echo "a page alone, load $(cut -d" " -f1 /proc/loadavg), medians of $rounds rounds"
printf "%-22s %-8s %5s %9s %9s %9s %9s %8s %8s\n" "pages" "program" "count" "wall s" "CPU s" "CLI wall" "CLI CPU" \
    "wall" "CPU"
measure_page_sets 6 ${pages[@]+"${pages[@]}"}
