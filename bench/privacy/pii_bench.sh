#!/usr/bin/env bash
# Personal-data scanning throughput and peak memory beside `rg -c -P` with the scanner's own
# 26 patterns joined into one, on the same generated logs (mixed Korean and English, 1 % of the
# lines holding phone numbers, e-mail addresses, resident numbers, cards or keys). The scanner
# also validates and resolves overlaps; rg only counts matching lines, so it is the floor of raw
# regex scanning. A second floor runs rg once per pattern and sums the times.
# Usage: bench/privacy/pii_bench.sh [sizes in MB...]   (default: 1 10 100)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
need_tool rg ripgrep
bench_build pii_bench
bin="$build/bench/privacy/pii_bench"

scratch_dir

"$bin" patterns >"$work/joined.txt"
# The joined pattern split back into the rules, for the per-pattern floor.
/usr/bin/python3 - "$work/joined.txt" >"$work/rules.txt" <<'PY'
import sys
s = open(sys.argv[1]).read().strip()
parts, cur, depth, i, cls = [], "", 0, 0, False
while i < len(s):
    c = s[i]
    if c == "\\":
        cur += s[i:i + 2]; i += 2; continue
    if cls:
        cls = c != "]"; cur += c; i += 1; continue
    if c == "[": cls = True
    elif c == "(": depth += 1
    elif c == ")": depth -= 1
    elif c == "|" and depth == 0:
        parts.append(cur); cur = ""; i += 1; continue
    cur += c; i += 1
parts.append(cur)
print("\n".join(parts))
PY

# Best of `runs` runs of a command: prints "seconds peak_kb".
measure() {
    local runs=$1
    shift
    local best="" kb=0
    for ((r = 0; r < runs; r++)); do
        local t0 t1 secs peak
        t0=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true
        t1=$(date +%s%N)
        secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        peak=$(tail -n 1 "$work/time")  # after a "Command exited with non-zero status" line
        if [[ -z $best ]] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$secs
            cp "$work/err" "$work/best-err"
        fi
        ((peak > kb)) && kb=$peak
    done
    echo "$best $kb"
}

sizes=("$@")
((${#sizes[@]})) || sizes=(1 10 100)
printf '%-8s %9s %8s %9s %10s %9s %7s %12s %7s\n' size yelto_s MB/s peak_MB rg_joined rg_peakMB ratio rg_separate ratio
for mb in "${sizes[@]}"; do
    file="$work/log-$mb.txt"
    "$bin" generate "$mb" "$file"
    cat "$file" >/dev/null  # warm the page cache for both
    runs=3
    ((mb >= 100)) && runs=2
    read -r ys ykb < <(measure "$runs" "$bin" scan "$file")
    cp "$work/best-err" "$work/stats-$mb.txt"
    rgruns=3
    ((mb >= 10)) && rgruns=1
    read -r gs gkb < <(measure "$rgruns" rg -c -P -e "$(cat "$work/joined.txt")" "$file")
    separate=0
    while IFS= read -r pattern; do
        read -r ps _ < <(measure 1 rg -c -P -e "$pattern" "$file")
        separate=$(awk -v a="$separate" -v b="$ps" 'BEGIN { printf "%.3f", a + b }')
    done <"$work/rules.txt"
    bytes=$(stat -c %s "$file")
    awk -v mb="$mb" -v ys="$ys" -v ykb="$ykb" -v gs="$gs" -v gkb="$gkb" -v sp="$separate" -v b="$bytes" 'BEGIN {
        printf "%-8s %9.3f %8.1f %9.1f %10.3f %9.1f %7.3f %12.3f %7.3f\n", mb " MB", ys, b / 1e6 / ys, ykb / 1024,
            gs, gkb / 1024, ys / gs, sp, ys / sp }'
    rm -f "$file"
done
echo
echo "Share of the scan per rule (${sizes[-1]} MB, fastest run; ratio = yelto seconds / rg seconds):"
cat "$work/stats-${sizes[-1]}.txt"
