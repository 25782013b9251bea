#!/usr/bin/env bash
# claim_check with 50 claims and context_hunt with one question over 5,000 generated text files
# (about 20 MB), the model answering at once in process, beside `rg -i -c` run once per claim on
# its words. Prints the times, the ratios and the peak memory.
# Usage: bench/evidence/run.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
need_tool rg ripgrep
bench_build evidence_bench
bin="$build/bench/evidence/evidence_bench"

scratch_dir

/usr/bin/python3 - "$work/tree" "$work/claims.txt" <<'PY'
import os, random, sys
random.seed(11)
root, claims = sys.argv[1], sys.argv[2]
words = ["서버", "포트", "재시도", "타임아웃", "배포", "목요일", "설정", "캐시", "로그", "사용자", "요청", "응답",
         "server", "port", "retry", "timeout", "deploy", "config", "cache", "log", "user", "request", "max_retries",
         "timeout_ms", "enabled", "disabled", "database", "queue", "worker", "limit"]
for i in range(5000):
    d = os.path.join(root, "area%02d" % (i % 40), "part%03d" % (i % 250))
    os.makedirs(d, exist_ok=True)
    lines = []
    while sum(len(l.encode()) + 1 for l in lines) < 4000:
        n = random.randint(4, 12)
        lines.append(" ".join(random.choice(words) for _ in range(n)) + " %d" % random.randint(1, 99999))
        if random.random() < 0.1:
            lines.append("")
    with open(os.path.join(d, "note%05d.md" % i), "w") as f:
        f.write("\n".join(lines) + "\n")
with open(claims, "w") as f:
    for i in range(50):
        f.write(" ".join(random.choice(words) for _ in range(4)) + " 값은 %d이다\n" % random.randint(1, 9999))
PY
echo "tree: $(du -sh "$work/tree" | cut -f1), $(find "$work/tree" -type f | wc -l) files"

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

# Warm the page cache once.
rg -c . "$work/tree" >/dev/null || true

claims=$("$bin" claims "$work/tree" "$work/claims.txt" 2>"$work/claims.err")
hunt=$("$bin" hunt "$work/tree" "배포는 언제 하나요?" 2>"$work/hunt.err")
rgs=$(seconds bash -c '
while IFS= read -r claim; do
    args=()
    for w in $claim; do args+=(-e "$w"); done
    rg -i -c "${args[@]}" "$1" >/dev/null || true
done < "$2"' _ "$work/tree" "$work/claims.txt")

printf 'claim_check, 50 claims    %9.3f s   (%s; %s)\n' "$claims" "$(head -1 "$work/claims.err")" "$(tail -1 "$work/claims.err")"
printf 'context_hunt, 1 question  %9.3f s   (%s; %s)\n' "$hunt" "$(head -1 "$work/hunt.err")" "$(tail -1 "$work/hunt.err")"
printf 'rg -i -c, 50 runs         %9.3f s\n' "$rgs"
printf 'claims / rg runs          %9.2f   (goal within 5)\n' "$(echo "$claims / $rgs" | bc -l)"
printf 'claims / one hunt         %9.2f   (goal within 2)\n' "$(echo "$claims / $hunt" | bc -l)"
