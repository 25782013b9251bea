#!/usr/bin/env bash
# Text recognition of 50 generated pages (Korean and English lines, 1 to 3 megapixels): one
# ocr_image call over all of them beside the tesseract command-line program run once per page
# with the same languages and page mode, one page after another and then as many at a time as
# the machine has cores (each held to one thread, as yelto's batch workers are). Prints pages
# per second, peak memory, the ratios to the one-after-another runs, and how many pages both read
# to the same text (white space folded). The side-by-side runs show what the machine's cores
# give when all are busy: on a shared machine well under one core's speed each. So does a probe
# of plain CPU work (sha256sum, one and then one a core side by side) before and after the runs,
# printed as the cores' work the machine gave.
# Usage: bench/ocr/ocr_bench.sh [pages]   (default: 50)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
pages=${1:-50}
bench_build ocr_bench
bin="$build/bench/ocr/ocr_bench"

scratch_dir

/usr/bin/python3 "$root/bench/ocr/generated_pages.py" "$work" "$pages"
files=("$work"/page*.png)

# Runs a command with its standard output in the file named first; prints "milliseconds peak_kb".
run_timed() {
    local out=$1 t0 t1
    shift
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$@" >"$out" 2>"$out.err"
    t1=$(date +%s%N)
    echo "$(( (t1 - t0) / 1000000 )) $(tail -1 "$work/time")"
}

# What this machine's cores give with all of them busy: one sha256sum of 200 MB, then one for
# each core side by side; their ratio of work done in the time, in cores (15 idle cores: 15).
# A shared or virtual machine gives well under its count, which bounds every parallel figure.
head -c 200000000 /dev/zero >"$work/probe.bin"
capacity() {
    local t0 one many i
    t0=$(date +%s%N)
    sha256sum "$work/probe.bin" >/dev/null
    one=$(( $(date +%s%N) - t0 ))
    t0=$(date +%s%N)
    for ((i = 0; i < $(nproc); i++)); do sha256sum "$work/probe.bin" >/dev/null & done
    wait
    many=$(( $(date +%s%N) - t0 ))
    awk -v one="$one" -v many="$many" -v n="$(nproc)" 'BEGIN { printf "%.1f", n * one / many }'
}
capacity_before=$(capacity)

read -r ours_ms ours_kb < <(run_timed "$work/ours.tsv" "$bin" "ko-KR,en-US" "${files[@]}")

cli_ms=0
cli_kb=0
: >"$work/cli.tsv"
for f in "${files[@]}"; do
    read -r ms kb < <(run_timed "$work/cli.out" tesseract "$f" "$work/one" -l kor+eng --psm 6)
    cli_ms=$((cli_ms + ms))
    (( kb > cli_kb )) && cli_kb=$kb
    printf '%s\t%s\n' "$f" "$(tr '\n' ' ' <"$work/one.txt")" >>"$work/cli.tsv"
done

# The same pages, as many command-line runs at a time as there are cores.
cores=$(nproc)
t0=$(date +%s%N)
printf '%s\0' "${files[@]}" | OMP_THREAD_LIMIT=1 xargs -0 -P "$cores" -I{} tesseract {} - -l kor+eng --psm 6 \
    >/dev/null 2>&1
side_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
capacity_after=$(capacity)

same=$(/usr/bin/python3 - "$work/ours.tsv" "$work/cli.tsv" <<'PY'
import sys
def load(p):
    out = {}
    for line in open(p, encoding="utf-8"):
        path, _, text = line.rstrip("\n").partition("\t")
        out[path] = " ".join(text.split())
    return out
a, b = load(sys.argv[1]), load(sys.argv[2])
print(sum(1 for k in b if a.get(k) == b[k]), len(b))
PY
)

awk -v n="${#files[@]}" -v om="$ours_ms" -v ok="$ours_kb" -v cm="$cli_ms" -v ck="$cli_kb" -v sm="$side_ms" \
    -v cores="$cores" -v same="$same" -v load="$(cut -d" " -f1 /proc/loadavg)" \
    -v cap0="$capacity_before" -v cap1="$capacity_after" 'BEGIN {
    ours = n / (om / 1000); cli = n / (cm / 1000); side = n / (sm / 1000);
    printf "pages: %d, 1 to 3 megapixels, kor+eng; %d cores, load %s at the end\n", n, cores, load;
    printf "the cores all busy (sha256sum side by side): %s cores of work before the runs, %s after\n", cap0, cap1;
    printf "yelto ocr_image (one call):  %.2f pages/s  %.1f s  peak %.0f MB\n", ours, om / 1000, ok / 1024;
    printf "tesseract CLI (one per page): %.2f pages/s  %.1f s  peak %.0f MB per process\n", cli, cm / 1000, ck / 1024;
    printf "tesseract CLI, %d at a time:  %.2f pages/s  %.1f s\n", cores, side, sm / 1000;
    printf "throughput ratio: %.2fx (the command-line runs %d at a time: %.2fx; yelto beside them %.2fx)\n",
           ours / cli, cores, side / cli, ours / side;
    printf "goal 0.8 x %d cores: %.1fx; 0.8 x the cores the machine gave: %.1fx to %.1fx\n", cores, 0.8 * cores,
           0.8 * (cap0 < cap1 ? cap0 : cap1), 0.8 * (cap0 < cap1 ? cap1 : cap0);
    split(same, s, " "); printf "same text: %d of %d pages\n", s[1], s[2];
}'
