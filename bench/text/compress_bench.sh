#!/usr/bin/env bash
# Log compression throughput and peak memory beside `grep -n -C 2 -E 'error|warn|fail'` on the
# same generated logs (10 MB and 100 MB, LF and CR LF, about 10 % signal lines).
# Usage: bench/text/compress_bench.sh [sizes in MB...]   (default: 10 100)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYELTO_BENCH=ON -DYELTO_TESTS=OFF >/dev/null
cmake --build "$build" --target compress_bench >/dev/null
bin="$build/bench/text/compress_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

generate() {  # size_mb line_end file
    /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import random, sys
size = int(sys.argv[1]) * 1000 * 1000
end = "\r\n" if sys.argv[2] == "crlf" else "\n"
rng = random.Random(42)
quiet = [
    "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z INFO  [worker-{w}] request id={id} handled in {t}ms path=/api/v1/items/{n}",
    "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z DEBUG [pool-{w}] cache hit key=user:{id} ttl={t}s size={n}",
    "[{n:6d}] compiling src/module_{w}/unit_{id}.cpp -o build/obj/unit_{id}.o",
    "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z INFO  [gc] pause {t}ms heap 0x{id:08x} -> 0x{n:08x}",
]
signal = [
    "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z ERROR [worker-{w}] request id={id} failed: connection refused",
    "src/module_{w}/unit_{id}.cpp:{n}:12: warning: unused variable 'tmp{t}' [-Wunused-variable]",
    "    at com.example.service.Handler.process(Handler.java:{n})",
    "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z WARN  [pool-{w}] slow query took {t}ms",
    "FAILED tests/test_{w}.py::test_case_{id} - AssertionError: expected {n}",
    "ld: undefined reference to `symbol_{id}'",
]
out = []
total = 0
with open(sys.argv[3], "w", newline="") as f:
    while total < size:
        pick = signal if rng.random() < 0.10 else quiet
        line = rng.choice(pick).format(m=rng.randrange(60), s=rng.randrange(60), ms=rng.randrange(1000),
                                       w=rng.randrange(16), id=rng.randrange(1 << 20), t=rng.randrange(5000),
                                       n=rng.randrange(100000)) + end
        out.append(line)
        total += len(line)
        if len(out) >= 10000:
            f.write("".join(out))
            out = []
    f.write("".join(out))
PY
}

# Best of three runs of a command, its output going to a file (grep quits at the first match
# when it writes to /dev/null): prints "seconds peak_kb".
measure() {
    local best="" kb=0
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true
        t1=$(date +%s%N)
        local secs peak
        secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        read -r peak <"$work/time"
        if [[ -z $best ]] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
        ((peak > kb)) && kb=$peak
    done
    echo "$best $kb"
}

printf '%-10s %-6s %10s %10s %12s %10s %12s %8s\n' size ends yelto_s "MB/s" yelto_peakMB grep_s grep_peakMB ratio
sizes=("$@")
((${#sizes[@]})) || sizes=(10 100)
for mb in "${sizes[@]}"; do
    for ends in lf crlf; do
        file="$work/log-$mb-$ends.txt"
        generate "$mb" "$ends" "$file"
        cat "$file" >/dev/null  # warm the page cache for both
        read -r ys ykb < <(measure "$bin" "$file")
        stats=$(cat "$work/err")
        read -r gs gkb < <(measure grep -n -C 2 -E 'error|warn|fail' "$file")
        bytes=$(stat -c %s "$file")
        awk -v mb="$mb" -v e="$ends" -v ys="$ys" -v ykb="$ykb" -v gs="$gs" -v gkb="$gkb" -v b="$bytes" 'BEGIN {
            printf "%-10s %-6s %10.3f %10.0f %12.1f %10.3f %12.1f %8.2f\n", mb " MB", e, ys, (ys > 0 ? b / 1e6 / ys : 0),
                ykb / 1024, gs, gkb / 1024, (gs > 0 ? ys / gs : 0) }'
        echo "           $stats"
        rm -f "$file"
    done
done
