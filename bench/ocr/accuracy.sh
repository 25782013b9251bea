#!/usr/bin/env bash
# Recognition accuracy on pages a real browser renders: Korean and English prose, label/value
# grids, code in a monospace font, a terminal-like dark block and an order confirmation, at 12,
# 14 and 16 px (the order page at 15 px too, where it must read exactly), light and dark themes.
# Each page is read by `yelto ocr` and, on the same image,
# by `tesseract IMG - -l kor+eng` at --psm 3 and --psm 6. Prints per page the character error
# rate (edit distance over the reference length, white space folded), the phantom lines (read
# lines that match no stretch of the page's text) and the time, then checks the goals.
# Usage: bench/ocr/accuracy.sh [--baseline YELTO_BINARY] [--keep DIR]
#   --baseline: an earlier yelto binary whose time per page bounds ours (at most 1.5x).
#   --keep: write the pages, references and readings to DIR instead of a temporary folder.
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
baseline_and_keep "$@"

bench_build yelto
bin="$build/yelto"

kept_or_scratch "$keep"

/usr/bin/python3 "$root/bench/ocr/accuracy_pages.py" "$work"
for html in "$work"/*.html; do
    name=${html%.html}
    screenshot "$html" "$name.png" "$(head -1 "$name.size")"
done

# Runs a command with its standard output in the file named first; prints milliseconds.
run_timed() {
    local out=$1 t0 t1
    shift
    t0=$(date +%s%N)
    "$@" >"$out" 2>/dev/null
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000000 ))
}

: >"$work/times.tsv"
for png in "$work"/*.png; do
    name=${png%.png}
    ours=$(run_timed "$name.yelto.txt" "$bin" ocr "$png")
    psm3=$(run_timed "$name.psm3.txt" tesseract "$png" - -l kor+eng --psm 3)
    psm6=$(run_timed "$name.psm6.txt" tesseract "$png" - -l kor+eng --psm 6)
    base=0
    [ -n "$baseline" ] && base=$(run_timed "$name.baseline.txt" "$baseline" ocr "$png")
    printf '%s\t%s\t%s\t%s\t%s\n' "$(basename "$name")" "$ours" "$psm3" "$psm6" "$base" >>"$work/times.tsv"
done

/usr/bin/python3 "$root/bench/ocr/accuracy_score.py" "$work" ${baseline:+--baseline}
