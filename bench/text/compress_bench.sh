#!/usr/bin/env bash
# `yelto compress FILE --max-lines 200` (the release program, start-up included) beside
# `grep -i -n -C 2 -E 'error|warn|fail' FILE > out` on the same generated logs:
#   small    500 lines of the same kind, 2 % signal lines (start-up is most of it; timed by
#            hyperfine when it is installed)
#   rare     200,000 lines, about 13 MB, 0.2 % error and warning lines
#   korean   200,000 mostly Korean lines, 2 % Korean error lines
#   lf, crlf about N MB each (default 10), 10 % signal lines, LF and CR LF line ends
# Prints the best of five wall times, peak memory and the ratio yelto / grep for each.
# Usage: bench/text/compress_bench.sh [MB for lf and crlf]   (YELTO_PROGRAM=path runs another build)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build yelto
yelto=${YELTO_PROGRAM:-$build/yelto}  # another build to compare with, when set
mb=${1:-10}

scratch_dir

generate() {  # kind file [size_mb]
    /usr/bin/python3 - "$@" <<'PY'
import random, sys
kind, path = sys.argv[1], sys.argv[2]
rng = random.Random(42)
end = "\r\n" if kind == "crlf" else "\n"
if kind in ("rare", "small"):
    quiet = [
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z INFO [worker-{w}] request {id} done in {t}ms",
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z DEBUG [pool-{w}] cache hit user:{id} ttl={t}",
        "[{n:6d}] compiling src/mod_{w}/unit_{id}.cpp -o out/unit_{id}.o",
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z INFO [gc] pause {t}ms heap 0x{id:08x}",
    ]
    signal = [
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z ERROR [worker-{w}] request {id} failed: refused",
        "src/mod_{w}/unit_{id}.cpp:{n}:12: warning: unused variable 'tmp{t}'",
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z WARN [pool-{w}] slow query took {t}ms",
    ]
    rate, lines, size = (0.002, 200000, None) if kind == "rare" else (0.02, 500, None)
elif kind == "korean":
    quiet = [
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z 정보 [작업-{w}] 요청 {id}번을 {t}ms 만에 처리했습니다 경로=/api/v1/항목/{n}",
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z 디버그 [풀-{w}] 캐시 적중 키=사용자:{id} 유효시간={t}초",
        "[{n:6d}] 모듈_{w}/단위_{id}.cpp 컴파일 중 → 빌드/목적/단위_{id}.o",
    ]
    signal = [
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z 오류 [작업-{w}] 요청 {id}번 실패: 연결이 거부되었습니다",
        "2024-05-01T12:{m:02d}:{s:02d}.{ms:03d}Z 경고 [풀-{w}] 느린 질의 {t}ms",
        "파일을 찾을 수 없습니다: 설정_{id}.toml",
    ]
    rate, lines, size = 0.02, 200000, None
else:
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
    rate, lines, size = 0.10, None, int(sys.argv[3]) * 1000 * 1000
out, total, count = [], 0, 0
with open(path, "w", newline="", encoding="utf-8") as f:
    while (lines is not None and count < lines) or (size is not None and total < size):
        pick = signal if rng.random() < rate else quiet
        line = rng.choice(pick).format(m=rng.randrange(60), s=rng.randrange(60), ms=rng.randrange(1000),
                                       w=rng.randrange(16), id=rng.randrange(1 << 20), t=rng.randrange(5000),
                                       n=rng.randrange(100000)) + end
        out.append(line)
        total += len(line.encode("utf-8"))
        count += 1
        if len(out) >= 10000:
            f.write("".join(out))
            out = []
    f.write("".join(out))
PY
}

# Best of five runs of a command, its output going to a file (grep stops at the first match
# when it writes to /dev/null): prints "seconds peak_kb".
measure() {
    local best="" kb=0
    for _ in 1 2 3 4 5; do
        local t0 t1
        t0=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true
        t1=$(date +%s%N)
        local secs peak
        secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
        peak=$(tail -n 1 "$work/time")  # after grep's "exited with non-zero status" line
        if [[ -z $best ]] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
        ((peak > kb)) && kb=$peak
    done
    echo "$best $kb"
}

printf '%-8s %9s %9s %10s %12s %10s %12s %7s\n' log MB lines yelto_s yelto_peakMB grep_s grep_peakMB ratio
for kind in small rare korean lf crlf; do
    file="$work/$kind.log"
    generate "$kind" "$file" "$mb"
    cat "$file" >/dev/null  # warm the page cache for both
    read -r ys ykb < <(measure "$yelto" compress "$file" --max-lines 200)
    read -r gs gkb < <(measure grep -i -n -C 2 -E 'error|warn|fail' "$file")
    if [[ $kind == small ]] && command -v hyperfine >/dev/null; then
        # A few milliseconds each, below what the timed loop above can tell apart: the means of
        # 300 runs each, output through a pipe, no shell.
        hyperfine -N --output=pipe --warmup 20 --runs 300 --export-json "$work/small.json" \
            "$yelto compress $file --max-lines 200" "grep -i -n -C 2 -E 'error|warn|fail' $file" >/dev/null 2>&1
        read -r ys gs < <(/usr/bin/python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("%.4f %.4f" % (r[0]["mean"], r[1]["mean"]))' "$work/small.json")
    fi
    bytes=$(stat -c %s "$file")
    lines=$(wc -l <"$file")
    awk -v k="$kind" -v ys="$ys" -v ykb="$ykb" -v gs="$gs" -v gkb="$gkb" -v b="$bytes" -v n="$lines" 'BEGIN {
        printf "%-8s %9.1f %9d %10.4f %12.1f %10.4f %12.1f %7.2f\n", k, b / 1e6, n, ys, ykb / 1024, gs, gkb / 1024,
            (gs > 0 ? ys / gs : 0) }'
    rm -f "$file"
done
