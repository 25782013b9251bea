#!/usr/bin/env bash
# log_digest's engine beside the shape count a user would otherwise reach for,
# `LC_ALL=C sed -E 's/[0-9]+/N/g' | sort | uniq -c | sort -rn`, on the same generated logs
# (INFO lines of many shapes, ANSI colours, Java and Python traces, one latency spike), then the
# draft decoder alone. Logs are written to a scratch folder and removed.
# Usage: bench/logs/logs_bench.sh [sizes in MB...]   (default: 60 600)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build log_bench draft_bench
bin="$build/bench/logs"

scratch_dir

# Wall seconds and peak resident kilobytes of a command: prints "seconds peak_kb".
measure() {
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>"$work/err"
    t1=$(date +%s%N)
    echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $(tail -n 1 "$work/time")"
}

sizes=("$@")
((${#sizes[@]})) || sizes=(60 600)
printf '%-8s %9s %8s %9s %10s %10s %7s\n' size yelto_s MB/s peak_MB pipeline_s pipe_peakMB ratio
for mb in "${sizes[@]}"; do
    file="$work/log-$mb.txt"
    "$bin/log_bench" generate "$mb" "$file"
    cat "$file" >/dev/null
    read -r ys ykb < <(measure "$bin/log_bench" digest "$file")
    cp "$work/out" "$work/digest-$mb.txt"
    read -r ps pkb < <(measure bash -c "LC_ALL=C sed -E 's/[0-9]+/N/g' '$file' | LC_ALL=C sort | uniq -c | LC_ALL=C sort -rn")
    bytes=$(stat -c %s "$file")
    awk -v mb="$mb" -v ys="$ys" -v ykb="$ykb" -v ps="$ps" -v pkb="$pkb" -v b="$bytes" 'BEGIN {
        printf "%-8s %9.3f %8.1f %9.1f %10.3f %10.1f %7.3f\n", mb " MB", ys, b / 1e6 / ys, ykb / 1024, ps, pkb / 1024, ys / ps }'
    rm -f "$file"
done
echo
echo "Digest head (${sizes[-1]} MB):"
head -n 8 "$work/digest-${sizes[-1]}.txt"
echo
"$bin/draft_bench"
