#!/usr/bin/env bash
# The shell runner beside coreutils `timeout 10 sh -c …` in a shell loop (1,000 runs of `true`;
# `yes | head -c 200M` with a 400,000-character limit), and the answer check over a generated
# 20,000-file tree beside `rg -o -w '[A-Za-z_][A-Za-z0-9_]*'` over the same tree. Prints each
# pair and the ratio (ours / peer; below 1 is faster).
# Usage: bench/tool_kit/run.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
need_tool rg ripgrep
bench_build tool_kit_bench
bin="$build/bench/tool_kit/tool_kit_bench"

scratch_dir

ours=$("$bin" shell-true 1000)
peer=$(echo "$(seconds bash -c 'for i in $(seq 1000); do timeout 10 sh -c true; done') / 1000" | bc -l)
row 28 "shell true (per run)" "$ours" "$peer"

ours=$("$bin" shell-yes 5)
peer=$(echo "$(seconds bash -c 'for i in 1 2 3 4 5; do timeout 10 sh -c "yes | head -c 200M" >/dev/null; done') / 5" | bc -l)
row 28 "yes | head -c 200M (per run)" "$ours" "$peer"
# The same peer reading its output through a pipe, as the runner must to keep the head of it.
peer=$(echo "$(seconds bash -c 'for i in 1 2 3 4 5; do timeout 10 sh -c "yes | head -c 200M" | cat >/dev/null; done') / 5" | bc -l)
row 28 "  peer through a pipe" "$ours" "$peer"

/usr/bin/python3 - "$work/tree" <<'PY'
import os, random, sys
random.seed(7)
root = sys.argv[1]
words = ["load_config", "parse", "render", "user_name", "getUserName", "server", "port", "cache",
         "value", "index", "build", "request", "response", "handler", "timeout", "retry"]
for i in range(20000):
    d = os.path.join(root, "pkg%02d" % (i % 50), "mod%03d" % (i % 400))
    os.makedirs(d, exist_ok=True)
    lines = []
    for j in range(60):
        a, b, c = random.choice(words), random.choice(words), random.choice(words)
        lines.append("def %s_%d(%s, %s):\n    return %s.%s(%d)  # 설명 %d" % (a, j, b, c, b, c, j, i))
    with open(os.path.join(d, "f%05d.py" % i), "w") as f:
        f.write("\n".join(lines) + "\n")
open(os.path.join(root, "package-lock.json"), "w").write('{"packages":{"node_modules/lodash":{"version":"4.17.20"}}}')
PY
answer='`pkg01/mod001/f00001.py`의 load_config()를 고치고 lodash@4.17.21, --dry-run 사용; getUserNam 대신 server.port'
ours=$("$bin" answer "$work/tree" "$answer" 3)
peer=$(echo "$(seconds bash -c "for i in 1 2 3; do rg -o -w '[A-Za-z_][A-Za-z0-9_]*' '$work/tree'; done") / 3" | bc -l)
row 28 "answer_check 20,000 files" "$ours" "$peer"
